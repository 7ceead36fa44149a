#include "Platform/LanguageModel.h"

#include <QMutex>
#include <QPromise>

namespace wenk {

using namespace Qt::StringLiterals;

LanguageModelProvider::~LanguageModelProvider() = default;

QFuture<QString> UnavailableLanguageModel::respond(const QString &, const QString &, const std::optional<QJsonObject> &)
{
    QPromise<QString> promise;
    QFuture<QString> future = promise.future();
    promise.start();
    promise.setException(std::make_exception_ptr(LanguageModelError(u"No language model is available."_s)));
    promise.finish();
    return future;
}

namespace LanguageModel {

namespace {

QMutex &lock()
{
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<LanguageModelProvider> &current()
{
    static std::shared_ptr<LanguageModelProvider> model = std::make_shared<UnavailableLanguageModel>();
    return model;
}

} // namespace

std::shared_ptr<LanguageModelProvider> provider()
{
    QMutexLocker locked(&lock());
    return current();
}

void setProvider(std::shared_ptr<LanguageModelProvider> provider)
{
    QMutexLocker locked(&lock());
    current() = provider ? std::move(provider) : std::make_shared<UnavailableLanguageModel>();
}

} // namespace LanguageModel
} // namespace wenk

/*
 * Holds the process-wide language model behind one mutex and builds finished futures for answers
 * known at once. Callers take the model from provider() and use it outside the lock, while
 * setProvider() swaps it. A preference is turned into a program and its arguments here too,
 * without starting anything.
 */
#include "Platform/LanguageModel.h"

#include "Platform/Defaults.h"

#include <QMutex>
#include <QProcess>
#include <QPromise>

namespace wenk {

using namespace Qt::StringLiterals;

LanguageModelProvider::~LanguageModelProvider() = default;

QFuture<QString> LanguageModelProvider::failed(const QString &message)
{
    QPromise<QString> promise;
    QFuture<QString> future = promise.future();
    // The promise must finish before it goes out of scope: a QPromise destroyed unfinished cancels
    // its future.
    promise.start();
    promise.setException(std::make_exception_ptr(LanguageModelError(message)));
    promise.finish();
    return future;
}

QFuture<QString> LanguageModelProvider::answered(const QString &text)
{
    QPromise<QString> promise;
    QFuture<QString> future = promise.future();
    promise.start();
    promise.addResult(text);
    promise.finish();
    return future;
}

QFuture<QString> UnavailableLanguageModel::respond(const QString &, const QString &, const std::optional<QJsonObject> &,
                                                   int)
{
    return failed(u"No language model is available."_s);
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
    // Copied under the lock, so a caller's model stays alive even if setProvider() replaces it
    // meanwhile.
    return current();
}

void setProvider(std::shared_ptr<LanguageModelProvider> provider)
{
    QMutexLocker locked(&lock());
    // Null installs the unavailable model, so provider() never returns null.
    current() = provider ? std::move(provider) : std::make_shared<UnavailableLanguageModel>();
}

QStringList commandFrom(const Defaults &defaults)
{
    const QVariant value = defaults.object(QString::fromUtf16(commandKey));
    QStringList words;
    if (value.typeId() == QMetaType::QString) words = QProcess::splitCommand(value.toString());
    else if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        words = value.toStringList();
    // Empty words go, so a list of nothing but empty texts counts as unset.
    words.removeAll(QString());
    return words;
}

} // namespace LanguageModel
} // namespace wenk

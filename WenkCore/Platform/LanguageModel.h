#pragma once

#include "Platform/Error.h"

#include <QFuture>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

namespace wenk {

// A language model's request failed, or there is no model to ask.
class LanguageModelError : public Error {
public:
    using Error::Error;
};

// A text model that answers a prompt under fixed instructions, optionally in
// the shape of a JSON schema. Nothing here is tied to a vendor or a network:
// the default has no model at all, so rules decide everywhere.
class LanguageModelProvider {
public:
    virtual ~LanguageModelProvider();
    // Whether a model can answer now. May take a while: callers ask it off
    // the main thread.
    virtual bool isAvailable() = 0;
    // One request in a session of its own. The future carries the answer's
    // text, or a LanguageModelError.
    virtual QFuture<QString> respond(const QString &instructions, const QString &prompt,
                                     const std::optional<QJsonObject> &schema = std::nullopt) = 0;
};

// No model: never available, every request fails.
class UnavailableLanguageModel : public LanguageModelProvider {
public:
    bool isAvailable() override { return false; }
    QFuture<QString> respond(const QString &instructions, const QString &prompt,
                             const std::optional<QJsonObject> &schema = std::nullopt) override;
};

namespace LanguageModel {

// The process's model, an UnavailableLanguageModel until one is installed.
// Any thread.
std::shared_ptr<LanguageModelProvider> provider();
void setProvider(std::shared_ptr<LanguageModelProvider> provider);

} // namespace LanguageModel
} // namespace wenk

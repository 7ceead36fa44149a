#pragma once

#include "Platform/Error.h"

#include <QFuture>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace wenk {

class Defaults;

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
    // One request in a session of its own, given up after `timeoutMs`. The
    // future carries the answer's text, or a LanguageModelError. Callable on
    // any thread; the future finishes on another one.
    virtual QFuture<QString> respond(const QString &instructions, const QString &prompt,
                                     const std::optional<QJsonObject> &schema = std::nullopt,
                                     int timeoutMs = defaultTimeoutMs) = 0;

    static constexpr int defaultTimeoutMs = 120 * 1000;

    // A future that has already failed with `message`.
    static QFuture<QString> failed(const QString &message);
    // A future that already holds `text`.
    static QFuture<QString> answered(const QString &text);
};

// No model: never available, every request fails.
class UnavailableLanguageModel : public LanguageModelProvider {
public:
    bool isAvailable() override { return false; }
    QFuture<QString> respond(const QString &instructions, const QString &prompt,
                             const std::optional<QJsonObject> &schema = std::nullopt,
                             int timeoutMs = defaultTimeoutMs) override;
};

namespace LanguageModel {

// The process's model, an UnavailableLanguageModel until one is installed.
// Any thread.
std::shared_ptr<LanguageModelProvider> provider();
void setProvider(std::shared_ptr<LanguageModelProvider> provider);

// The preference naming a local model program: a list of the program and
// its arguments (a single text is split into words, never by a shell).
inline constexpr const char16_t *commandKey = u"languageModelCommand";
// The program and arguments "languageModelCommand" holds; empty when unset.
QStringList commandFrom(const Defaults &defaults);

} // namespace LanguageModel
} // namespace wenk

#pragma once

#include <QString>
#include <QByteArray>
#include <exception>

namespace wenk {

// Base of every error the core throws. description() is the text a user may
// see; what() is the same in UTF-8 for logs and test output.
class Error : public std::exception {
public:
    explicit Error(QString description)
        : m_description(std::move(description)), m_what(m_description.toUtf8()) {}

    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

} // namespace wenk

#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <ostream>

namespace wenk::test {

// A temporary folder removed with the object.
class TempDir {
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString &relative) const { return m_dir.path() + u'/' + relative; }

private:
    QTemporaryDir m_dir;
};

// Writes bytes to a file, making its folders.
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// Where tests put pictures for a person to look at: build/screenshots,
// made when missing.
QString screenshotFolder();

// Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
bool waitUntil(const std::function<bool()> &done, int timeoutMs);
// Runs the event loop for `ms`.
void spin(int ms);

// The rounds a randomized test runs: `ciRounds`, or that many times
// WENK_LONG_TESTS (a whole number; any other value counts as 10) when set.
// The seeds stay fixed, so a long run starts with CI's rounds.
int rounds(int ciRounds);

// Where the build puts the program and the modules it loads on first use
// (the test programs are two folders below the build's top).
QString builtModuleFolder();

} // namespace wenk::test

// Test failures show texts as text: tabs, CRs and LFs escaped, so line
// endings and indentation differences can be read.
inline void PrintTo(const QString &s, std::ostream *os)
{
    QString shown = s;
    shown.replace(u'\t', QStringLiteral("\\t")).replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
    *os << '"' << shown.toStdString() << '"';
}

inline void PrintTo(const std::optional<QString> &s, std::ostream *os)
{
    if (s) PrintTo(*s, os);
    else *os << "nothing";
}

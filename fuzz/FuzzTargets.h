#pragma once

#include "Markdown/MarkdownTable.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

// The parsers of outside input, each behind one entry that takes any bytes.
// libFuzzer's programs (fuzz/FuzzMain.cpp) and the regression suite
// (tests/Fuzz) call the same entries, so an input kept in tests/Fuzz runs
// in every build, with or without a fuzzer.
//
// An entry returns when the input was handled as it should be, and throws a
// Finding when a property of the result does not hold; crashes, leaks and
// undefined behaviour are left to the sanitizers.
namespace wenk::fuzz {

class Finding : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws a Finding saying `what` unless `holds`.
void check(bool holds, const char *what);

using Entry = void (*)(QByteArrayView data);

struct Target {
    const char *name;
    Entry entry;
};

const QList<Target> &targets();
const Target *target(QStringView name);

// What every entry shares: the input as text (malformed UTF-8 replaced),
// and a fixed moment and calendar, so a finding reproduces on any day.
QString text(QByteArrayView data);
QDateTime now();
// The first eight bytes as a moment in milliseconds (little-endian, within
// about 1,100 years of 1970), for entries that write a date and read it back.
std::optional<QDateTime> moment(QByteArrayView data);

// Each area's entries.
void tags(QByteArrayView data);
void tasks(QByteArrayView data);
void recurrence(QByteArrayView data);
void schedule(QByteArrayView data);
void links(QByteArrayView data);
void notes(QByteArrayView data);
void exportMarkdown(QByteArrayView data);
void editing(QByteArrayView data);
void highlight(QByteArrayView data);
void propertyList(QByteArrayView data);
void snapshot(QByteArrayView data);
void locked(QByteArrayView data);
void defaults(QByteArrayView data);
void search(QByteArrayView data);
void article(QByteArrayView data);
void syncRecords(QByteArrayView data);
void syncMetadata(QByteArrayView data);
void ingredient(QByteArrayView data);
void recipe(QByteArrayView data);
void groceries(QByteArrayView data);
void recipeAnswers(QByteArrayView data);
void modelAnswer(QByteArrayView data);
void icalendar(QByteArrayView data);
void httpRequest(QByteArrayView data);
void recordBodies(QByteArrayView data);
void recordMapping(QByteArrayView data);
void settingValues(QByteArrayView data);
void favoriteKeys(QByteArrayView data);

// Table cells measured by their length (7 per unit, rows 18 high), so the
// highlighter runs without fonts and gives the same sizes everywhere.
MarkdownTable::Metrics lengthMetrics();

// The name of the first export reader that finds other matches in `text`
// than the engine running its pattern; empty when all agree.
QString disagreeingExportReader(const QString &text);

} // namespace wenk::fuzz

// wenk-fuzz-seeds <folder>: writes seeds for every target into
// <folder>/<target>/, made from the benchmark corpus's notes and our own
// writers, so the fuzzer starts from inputs like the ones it will meet.
#include "Corpus.h"
#include "FuzzTargets.h"

#include "Model/Note.h"
#include "Platform/PropertyList.h"
#include "Store/LibrarySnapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace wenk;

namespace {

// Writes one seed and replaces a file already there under the same target and number. A failure
// ends the process with status 1, so callers have no result to check.
void write(const QString &folder, const QString &target, int n, const QByteArray &bytes)
{
    QDir().mkpath(folder + u'/' + target);
    QFile file(folder + u'/' + target + u"/corpus-%1"_s.arg(n));
    // A short write counts as a failure too, so a full disk does not pass for success.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The program's own name is the first argument, so one folder makes two.
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: wenk-fuzz-seeds <folder>\n");
        return 2;
    }
    const QString folder = app.arguments().at(1);
    QList<Note> notes;
    // The first argument grows from 300 to 3750 and the second from 1 to 24.
    for (int n = 0; n < 24; ++n) {
        // Short notes: the fuzzer's inputs stay small, and so does each run.
        const QByteArray note = bench::mixedNote(300 + 150 * n, std::uint64_t(n + 1));
        for (const char *target : {"tags", "tasks", "schedule", "links", "notes", "export", "search", "recipe"})
            write(folder, QString::fromLatin1(target), n, note);
        // Three bytes that vary with n go before the note; for n = 23 they are 2, 253 and 115.
        // Starting from a QByteArray makes each + append a byte, where adding plain chars would
        // sum them as integers.
        write(folder, u"editing"_s, n, QByteArray(1, char(n % 7)) + char(n * 11) + char(n * 5) + note);
        // Two bytes, a note, a zero byte, four more bytes and a second short text. Larger products
        // wrap to one byte: for n = 23, 23 * 13 = 299 becomes 43.
        write(folder, u"highlight"_s, n,
              QByteArray(1, char(n * 13)) + char(n) + note + '\0' + char(n * 7) + char(n % 5) + char(n * 3) + '\x10'
                  + "**x** `y`\n| a |\n|---|\n");
        // Each step is a day and 287 ms, so the dates carry milliseconds: note 1 ends in .287,
        // note 2 in .574. The UUID below is derived from n, so a rerun gives a note the same ID.
        const QDateTime created = QDateTime::fromMSecsSinceEpoch(1700000000000 + qint64(n) * 86400287);
        notes.append(Note(QUuid::createUuidV5(QUuid(), QString::number(n)), QString::fromUtf8(note), created, created,
                          u"/notes/Note %1.md"_s.arg(n)));
    }
    for (const char *rule : {"day", "2 weeks", "month", "weekdays", "3 years", "week on mon, wed, fri"})
        write(folder, u"recurrence"_s, int(qHash(QByteArray(rule)) % 1000), rule);

    LibrarySnapshot snapshot;
    snapshot.root = u"/notes"_s;
    snapshot.folders = {u"Projects"_s, u"Projects/Garden"_s};
    for (qsizetype i = 0; i < notes.size(); ++i) {
        if (const auto record = notes[i].snapshot()) snapshot.notes.append(*record);
        // Every sixth note closes a batch, so 24 notes give files 5, 11, 17 and 23. Only the notes
        // are cleared; root and folders stay for the next batch.
        if (i % 6 == 5) {
            write(folder, u"snapshot"_s, int(i), *PropertyList::encodeBinary(snapshot.encoded()));
            snapshot.notes.clear();
        }
    }
    // One value of each of several kinds. The byte string needs its explicit length of 2, since
    // its first byte is zero and would otherwise end it.
    const QVariantMap values{{u"text"_s, u"caf\u00e9"_s},   {u"number"_s, 42},
                             {u"real"_s, 0.287},            {u"date"_s, QDateTime::fromMSecsSinceEpoch(1700000000287)},
                             {u"data"_s, QByteArray("\x00\x01", 2)}, {u"list"_s, QVariantList{1, u"two"_s, true}}};
    write(folder, u"plist"_s, 0, *PropertyList::encodeBinary(values));
    write(folder, u"plist"_s, 1, *PropertyList::encodeBinary(QVariantList{values, values}));
    // JSON has no date or byte type, so those two values arrive here as strings.
    write(folder, u"defaults"_s, 0, QJsonDocument(QJsonObject::fromVariantMap(values)).toJson());
    return 0;
}

/*
 * Turns a title, given or derived from a note's text, into a relative file path; the disk is not
 * looked at, so equal titles give equal paths.
 */
#include "Database/SyncedPaths.h"

#include "Model/Note.h"
#include "Platform/Blanks.h"
#include "Platform/FileIO.h"
#include "Platform/Text.h"

namespace wenk {

using namespace Qt::StringLiterals;

QString relPathForTitle(const QString &title, const QString &folder, const QString &extension)
{
    static const QString unsafe = u"/\\:?%*|\"<>\n\r\t"_s;
    QString name = title;
    for (QChar &c : name)
        if (unsafe.contains(c)) c = u'-';
    QStringView kept = Blanks::trimmedWithLineBreaks(name);
    while (kept.startsWith(u'.')) kept = kept.sliced(1);
    name = kept.isEmpty() ? u"Untitled"_s : kept.toString();
    // The byte limit must follow the character limit: 120 characters of several bytes each can
    // still pass 255 bytes, of which ".md" takes three.
    name = Text::leadingCharacters(name, 120);
    // A longer name could not be written as a file, here or by the mirror.
    name = Text::fittingPrefix(name, FileIO::maxNameBytes - 1 - extension.toUtf8().size());
    const QString file = name + u'.' + extension;
    return folder.isEmpty() ? file : folder + u'/' + file;
}

QString relPathForText(const QString &text, const QString &folder)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Built only to ask for its title; the identifier and date go with it.
    const Note note(QUuid::createUuid(), text, now);
    return relPathForTitle(note.title(), folder, u"md"_s);
}

} // namespace wenk

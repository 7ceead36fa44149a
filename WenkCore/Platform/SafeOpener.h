#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The one way from note text (link clicks, image lines, dropped files,
// launch arguments) to the desktop's opener. Nothing it lets through
// unasked can run code: a local target is judged as its final target
// (through any links) and opened directly only when it is a folder or a
// passive document (text, image, audio, video, PDF, office document) by its
// name and its content alike; any other regular file, HTML and SVG
// included, is opened only when the user says so (the asker); an
// executable, a script, a .desktop launcher, or anything that is no
// regular file or folder, never. Of addresses, http(s) with a host and
// mailto (with only to, cc, subject and body kept) pass. Main thread.
namespace wenk::SafeOpener {

enum class Verdict {
    open,   // handed to the opener at once
    ask,    // handed to the opener only when the user agrees
    refuse, // never
};

// What to do with a link, and what the question names when asking.
struct Judgement {
    Verdict verdict = Verdict::refuse;
    QUrl target;        // what the opener gets: the resolved file, or the address
    QString name;       // the target's file name
    QString kind;       // its type as the user reads it ("a Java archive")
};

Judgement judge(const QUrl &url);

// What may be handed to the opener without asking for `url`: the address
// for a web or mail address, the file URL of the resolved target for a
// passive local file or a folder; nothing otherwise.
std::optional<QUrl> openable(const QUrl &url);
// The same for a local path (absolute).
std::optional<QUrl> openableFile(const QString &path);

// The desktop's opener; tests put a fake in its place. Returns whether the
// desktop took the URL.
using Opener = std::function<bool(const QUrl &url)>;
// Installs `opener`; an empty one puts the desktop's back
// (QDesktopServices::openUrl).
void setOpener(Opener opener);

// Asks the user whether to open what judge() could not let through unasked,
// and calls `answer` with true to open it (possibly later). Without an
// asker nothing is asked and nothing opens.
using Asker = std::function<void(const Judgement &judgement, std::function<void(bool open)> answer)>;
void setAsker(Asker asker);
// The question's two texts: "Open “tool.jar”?" and why to think first.
QString question(const Judgement &judgement);
QString questionDetail(const Judgement &judgement);

// Opens `url` as judge() says: at once, after the asker's yes, or not at
// all. False when it was refused (nothing reached the opener or the asker)
// or the opener failed; the caller beeps.
bool open(const QUrl &url);

} // namespace wenk::SafeOpener

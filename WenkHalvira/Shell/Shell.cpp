/*
 * Gives the application its name, icon and style, and carries a launch from its arguments to an
 * open library. readCommandLine decides whether the program goes on and with which path; a path or
 * link handed over then goes to the share opener or, resolved to a folder, to the store. Failures
 * are worded here and shown through the caller's Tell, or in a blocking box when there is none.
 * The rest serves a running window: the question before a doubtful file is opened, and work put
 * off until the first paint.
 */
#include "Shell/Shell.h"

#include "Appearance/AppStyle.h"
#include "Appearance/PlainText.h"

#include "Shell/LaunchPath.h"
#include "Store/NoteStore.h"

#include "UpdateConfig.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPointer>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace wenk::Shell {

QIcon applicationIcon()
{
    return QIcon(u":/shell/wenk-halvira.svg"_s);
}

void applyApplicationIdentity(QGuiApplication &app)
{
    app.setApplicationName(u"Wenk Halvira"_s);
    app.setApplicationDisplayName(u"Wenk Halvira"_s);
    // What the updater compares an offered version with.
    app.setApplicationVersion(QString::fromLatin1(applicationVersion));
    app.setDesktopFileName(QString::fromLatin1(programName));
    app.setWindowIcon(applicationIcon());
    // Only a widgets application has a style to set; a plain QGuiApplication gets the rest of the
    // identity. The application takes ownership of the style.
    if (auto *widgets = qobject_cast<QApplication *>(&app)) widgets->setStyle(new AppStyle);
}

// Returns at once with the box open; the answer comes later through the callback. The box deletes
// itself when closed, so a caller that keeps the pointer must guard it.
QMessageBox *askToOpen(const SafeOpener::Judgement &judgement, QWidget *parent, std::function<void(bool open)> answer)
{
    auto *box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Warning);
    // A file's name is text, never markup (set before the text: markup is
    // laid out, and its images loaded, as soon as it is given).
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(SafeOpener::question(judgement));
    box->setText(SafeOpener::question(judgement));
    box->setInformativeText(SafeOpener::questionDetail(judgement));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // In the colours of the window it asks on, its buttons too.
    if (parent) {
        QPalette palette = parent->window()->palette();
        // Buttons take the window's background colour in both states a live window can have; the
        // disabled group keeps its own.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            palette.setColor(group, QPalette::Button, palette.color(group, QPalette::Window));
        box->setPalette(palette);
    }
    // Wide enough that the reason reads as a line or two, not a column.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(360, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    QPushButton *open = box->addButton(u"Open"_s, QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    // Enter and Escape both land on Cancel, so opening takes a deliberate choice.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    cancel->setFocus();
    // Anything but a click on Open, closing the box included, answers false.
    QObject::connect(box, &QMessageBox::finished, box, [box, open, answer = std::move(answer)] {
        answer(box->clickedButton() == open);
    });
    box->open();
    return box;
}

// An empty host removes the asker. The host is called for each question, and when it has no window
// to give, the answer is false without asking.
void installOpenQuestion(std::function<QWidget *()> host)
{
    if (!host) {
        SafeOpener::setAsker({});
        return;
    }
    SafeOpener::setAsker([host = std::move(host)](const SafeOpener::Judgement &judgement,
                                                  std::function<void(bool)> answer) {
        QWidget *parent = host();
        if (!parent) return answer(false);
        askToOpen(judgement, parent, std::move(answer));
    });
}

namespace {

// Blocks until dismissed and needs no window, which suits a launch that has none yet. The box
// starts with empty texts so that the plain format is in force before any text arrives.
void tellInBox(QMessageBox::Icon icon, const QString &title, const QString &text, const QString &details)
{
    QMessageBox box(icon, QString(), QString(), QMessageBox::Ok);
    // The details name a path from outside: text, never markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(title);
    box.setText(text);
    box.setInformativeText(PlainText::asMarkup(details));
    box.exec();
}

} // namespace

Tell tellOn(QWidget *parent)
{
    // The returned function may outlive the window; the pointer then reads null and the box opens
    // without a parent.
    QPointer<QWidget> host(parent);
    return [host](const QString &title, const QString &text, const QString &details) {
        auto *box = new QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok, host);
        box->setTextFormat(Qt::PlainText);
        box->setWindowTitle(title);
        box->setText(text);
        box->setInformativeText(PlainText::asMarkup(details));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
}

// Uses parse(), which reports back, where process() would end the program itself. Errors are
// checked first, so an unknown option beside --help gives exit code 1; help then wins over
// version. The exit code is set only when the program should stop, and a single path is passed on
// as typed.
CommandLine readCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Wenk Halvira, a notebook of Markdown files."_s);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(u"folder"_s, u"A folder of notes, or a note in one, to open."_s, u"[folder]"_s);
    CommandLine line;
    if (!parser.parse(arguments)) {
        line.exitCode = 1;
        line.output = parser.errorText() + u'\n';
        return line;
    }
    if (parser.isSet(help)) {
        line.exitCode = 0;
        line.output = parser.helpText();
        return line;
    }
    if (parser.isSet(version)) {
        line.exitCode = 0;
        line.output = u"Wenk Halvira %1\n"_s.arg(QString::fromLatin1(applicationVersion));
        return line;
    }
    const QStringList paths = parser.positionalArguments();
    if (paths.size() > 1) {
        line.exitCode = 1;
        line.output = u"Wenk Halvira opens one folder at a time.\n"_s;
        return line;
    }
    if (!paths.isEmpty()) line.path = paths.first();
    return line;
}

// Only a library in use is explained here; any other exception from openStore passes on to the
// caller.
bool openLibraryOrExplain(const std::function<void()> &openStore, const Tell &tell)
{
    try {
        openStore();
        return true;
    } catch (const LibraryInUseError &error) {
        const QString title = u"Wenk Halvira can't open your notes"_s;
        const QString text = u"Another Wenk Halvira is using your notes. Quit it, or switch to it, "
                             u"and then start Wenk Halvira again."_s;
        const QString details = error.description();
        if (tell) tell(title, text, details);
        else tellInBox(QMessageBox::Critical, title, text, details);
        return false;
    }
}

namespace {

// Built on first use and shared by the whole process; empty until setShareOpener fills it.
ShareOpener &shareOpener()
{
    static ShareOpener opener;
    return opener;
}

} // namespace

void setShareOpener(ShareOpener opener) { shareOpener() = std::move(opener); }

// The share test comes first because folderToOpen would refuse such an address as not local. That
// test ignores surrounding blanks, so they are trimmed before the opener sees the address.
void openHandedOver(const QString &argument, NoteStore &store, const Tell &tell)
{
    if (!isShareAddress(argument)) {
        openLaunchArgument(argument, store, tell);
        return;
    }
    if (const ShareOpener &opener = shareOpener()) {
        opener(argument.trimmed());
        return;
    }
    const QString title = u"Wenk Halvira can't open this link"_s;
    const QString text = u"Nothing was opened."_s;
    const QString details = u"Links to shared folders open once sync is set up."_s;
    if (tell) tell(title, text, details);
    else tellInBox(QMessageBox::Warning, title, text, details);
}

// For /notes/a.md the store opens /notes. When nothing can be opened the user is told why, the
// store is left as it was and the result is false.
bool openLaunchArgument(const QString &argument, NoteStore &store, const Tell &tell)
{
    // The argument is absolute already; the working folder only matters
    // for a relative one, which a launch never hands over.
    const LaunchPath target = folderToOpen(argument, u"/"_s);
    if (target.folder.isEmpty()) {
        const QString title = u"Wenk Halvira can't open this"_s;
        const QString text = u"Nothing was opened."_s;
        if (tell) tell(title, text, target.problem);
        else tellInBox(QMessageBox::Warning, title, text, target.problem);
        return false;
    }
    store.openFolder(target.folder);
    return true;
}

namespace {

// Watches a window until its first paint: the paint runs within the
// dispatch of the window's expose or update request, so a call posted then
// comes after it.
class FirstPaintWatch : public QObject {
public:
    // Owned by the window: if that goes before it is ever painted, the watch goes too and the
    // callback never runs.
    FirstPaintWatch(QWindow *window, std::function<void()> then) : QObject(window), m_then(std::move(then))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An expose event also arrives when a window becomes hidden, so the window must be exposed
        // as well.
        const bool drawn = (event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest)
                           && static_cast<QWindow *>(watched)->isExposed();
        if (drawn) {
            // The filter comes off first, so a second event can't post the callback, already moved
            // away, again. The call is posted to the application object and so survives this
            // watch, which is deleted later because its own filter is still running.
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(m_then), Qt::QueuedConnection);
            deleteLater();
        }
        // The event still has to reach the window, or it would not paint.
        return false;
    }

private:
    std::function<void()> m_then;
};

} // namespace

void afterFirstPaint(QWidget &window, std::function<void()> then)
{
    QWindow *handle = window.windowHandle();
    // Without a native window there is no paint to watch, so the callback just runs from the event
    // loop, never within this call.
    if (!handle) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(then), Qt::QueuedConnection);
        return;
    }
    new FirstPaintWatch(handle, std::move(then));
}

} // namespace wenk::Shell

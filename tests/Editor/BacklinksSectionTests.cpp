/*
 * Checks the list of notes that link to a given note, driving a real section widget from a note
 * store. The fixture builds a target and linking notes with fixed times, and install puts them
 * into the store, from which the section takes its rows. makeStore has to come first in a test,
 * since the store is dereferenced both by install and when a section is built. The tests then read
 * the rows back as ids, titles, buttons or a saved image.
 */
#include "Editor/BacklinksSection.h"
#include "Events/AppEvents.h"
#include "Store/NoteStoreFixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTextDocumentFragment>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace wenk;

namespace {

class Backlinks : public test::NoteStoreFixture {
protected:
    AppEvents events;
    Note target = note(u"# Target\n"_s, 0);

    // Times count back from one fixed moment, so the order of notes never depends on the clock.
    // Each call makes a new id, even for the same text.
    Note note(const QString &text, int minutesAgo)
    {
        const QDateTime when = QDateTime(QDate(2026, 12, 16), QTime(10, 0)).addSecs(-60 * minutesAgo);
        return Note(QUuid::createUuid(), text, when, when);
    }

    // `count` live notes linking to the target, each newer than the one before.
    QList<Note> linking(int count)
    {
        QList<Note> notes;
        // The list runs from oldest to newest: with a count of 3, Linker 1 is 60 minutes old and
        // Linker 3 is 58.
        for (int i = 0; i < count; ++i) notes.append(note(u"# Linker %1\n\nsee [[Target]]\n"_s.arg(i + 1), 60 - i));
        return notes;
    }

    // Replaces all that the store held, so successive calls don't add up. The target goes in as it
    // stands at the time of the call.
    void install(QList<Note> notes)
    {
        notes.prepend(target);
        store->setNotes(std::move(notes));
    }

    static QStringList titles(const BacklinksSection &section, const NoteStore &store)
    {
        QStringList out;
        // Each row's id must still be in the store, as the lookup is dereferenced unchecked.
        for (const QUuid &id : section.rows()) out.append(store.note(id)->title());
        return out;
    }
};

} // namespace

TEST_F(Backlinks, TwelveRowsNewestFirstThenTheCountOfTheRest)
{
    makeStore();
    BacklinksSection section(*store, target.id, events);
    // The section exists before its note is in the store, and nothing tells it directly about this
    // or the later installs: it has to follow the store by itself.
    install({});
    EXPECT_TRUE(section.isHidden());
    EXPECT_TRUE(section.rows().isEmpty());

    const struct {
        int count;
        qsizetype rows;
        QString more;
    } cases[] = {{1, 1, {}}, {12, 12, {}}, {13, 12, u"and 1 more"_s}, {20, 12, u"and 8 more"_s}};
    for (const auto &c : cases) {
        install(linking(c.count));
        EXPECT_FALSE(section.isHidden()) << c.count;
        EXPECT_EQ(section.rows().size(), c.rows) << c.count;
        EXPECT_EQ(section.moreText(), c.more) << c.count;
    }
    // Newest first, whatever the store's order.
    QList<Note> shuffled = linking(3);
    std::swap(shuffled[0], shuffled[2]);
    install(shuffled);
    EXPECT_EQ(titles(section, *store), (QStringList{u"Linker 3"_s, u"Linker 2"_s, u"Linker 1"_s}));
}

TEST_F(Backlinks, SelfLinksTrashedAndArchivedLinkersAreLeftOut)
{
    makeStore();
    // This gives the target a new id, so the section must be built after it.
    target = note(u"# Target\n\nsee [[Target]]\n"_s, 0);
    QList<Note> notes = linking(3);
    notes[0].trashed = true;
    notes[1].archived = true;
    // At 90 minutes this is older than Linker 3 at 58, so it comes second. Its two links, one in
    // lower case, still make a single row.
    notes.append(note(u"# Both ways\n\n[[Target]] and [[target]]\n"_s, 90));
    install(notes);
    BacklinksSection section(*store, target.id, events);
    EXPECT_EQ(titles(section, *store), (QStringList{u"Linker 3"_s, u"Both ways"_s}));

    // Another note: asked again.
    section.setNote(notes[2].id);
    // install worked on its own copy of the list, so index 2 is still Linker 3 and not shifted by
    // the target put in front. No note links to Linker 3.
    EXPECT_TRUE(section.isHidden());
}

TEST_F(Backlinks, ARowClickSelectsTheLinkingNote)
{
    makeStore();
    install(linking(2));
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *section = new BacklinksSection(*store, target.id, events, &window);
    layout->addWidget(section);
    window.resize(260, 120);
    window.show();
    QSignalSpy selected(&events, &AppEvents::selectNote);
    const QList<QAbstractButton *> rows = section->findChildren<QAbstractButton *>();
    ASSERT_EQ(rows.size(), 2);
    // The newer one first; its tooltip shows the title as written.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(rows.first()->toolTip()).toPlainText(), u"Open \u201cLinker 2\u201d"_s);
    QTest::mouseClick(rows.first(), Qt::LeftButton);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().first().toUuid(), section->rows().first());
}

TEST_F(Backlinks, Screenshots)
{
    makeStore();
    QList<Note> notes = linking(13);
    // At 40 minutes old this is newer than Linker 13 at 48, so the long title lands in the top
    // row. Linker 2, the oldest at 59, is the one left to the count.
    notes[0] = note(u"# A linking note whose title is far too long to fit on one line of the panel\n\n[[Target]]\n"_s, 40);
    install(notes);
    const QString folder = test::screenshotFolder();
    for (const Theme &theme : {Theme::paper(), Theme::graphite()}) {
        QWidget window;
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, theme.listBG);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(14, 12, 14, 12);
        auto *section = new BacklinksSection(*store, target.id, events, &window);
        section->setTheme(theme);
        layout->addWidget(section);
        layout->addStretch();
        window.resize(280, 360);
        window.show();
        // Lets the pending layout and paint events run before the window is grabbed.
        QApplication::processEvents();
        const QImage image = window.grab().toImage();
        EXPECT_TRUE(image.save(folder + u"/backlinks-"_s + theme.id + u".png"_s));
        EXPECT_EQ(section->moreText(), u"and 1 more"_s);
    }
}

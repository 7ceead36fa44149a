/*
 * Follows a picture from pasted or dropped data to a link in the note.
 * MarkdownTextView::imageItems picks the images out of the data, and insertImages saves each one
 * through the view's addImage callback and puts the link it returns on a line of its own. Most
 * tests use a view whose callback only records names, so they need no library. The last one runs a
 * whole editor on a folder library and checks the file on disk and the drawn picture.
 */
#include "Editor/EditorView.h"
#include "Editor/MarkdownTextView.h"

#include "EditorTestSupport.h"
#include "support/RecordingUi.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace wenk {
namespace {

using test::ViewWindow;
using Item = MarkdownTextView::ImageItem;

// Gives the bytes of a tiny one-colour picture in the named format. The same format gives the same
// bytes on each call, which lets the table below compare a file written earlier with a fresh
// encoding.
QByteArray encoded(const char *format)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

TEST(MarkdownTextViewImages, ImageItemsOfPastedOrDroppedData)
{
    test::TempDir dir;
    const QByteArray png = encoded("PNG");
    const QByteArray tiff = encoded("TIFF");
    test::writeFile(dir.file(u"Photo.png"_s), png);
    test::writeFile(dir.file(u"Scan.old.jpg"_s), encoded("JPEG"));
    test::writeFile(dir.file(u"notes.txt"_s), "just text");
    const QUrl photo = QUrl::fromLocalFile(dir.file(u"Photo.png"_s));
    const QUrl scan = QUrl::fromLocalFile(dir.file(u"Scan.old.jpg"_s));
    const QUrl notes = QUrl::fromLocalFile(dir.file(u"notes.txt"_s));

    struct Case {
        const char *name;
        // A case fills the data by a function because QMimeData is a QObject and can't be copied
        // into a table.
        std::function<void(QMimeData &)> fill;
        QList<Item> items;
    };
    // A file's item carries the file's own bytes and its name without the last suffix only, so
    // Scan.old.jpg becomes "Scan.old". Bare image data has no name, hence the nullopt.
    const QList<Case> cases = {
        {"image files, a text file left out",
         [&](QMimeData &d) { d.setUrls({photo, notes, scan}); },
         {{png, u"Photo"_s}, {encoded("JPEG"), u"Scan.old"_s}}},
        {"only a text file", [&](QMimeData &d) { d.setUrls({notes}); }, {}},
        {"PNG wins over TIFF",
         [&](QMimeData &d) {
             // TIFF is set first, so PNG can't win merely by being the first format added.
             d.setData(u"image/tiff"_s, tiff);
             d.setData(u"image/png"_s, png);
         },
         {{png, std::nullopt}}},
        {"TIFF alone", [&](QMimeData &d) { d.setData(u"image/tiff"_s, tiff); }, {{tiff, std::nullopt}}},
        {"image data with its web address",
         [&](QMimeData &d) {
             // The blank before the address and the line break after it don't count: the text is
             // still nothing but an address, and the image is taken.
             d.setText(u" https://x/y.png\n"_s);
             d.setData(u"image/png"_s, png);
         },
         {{png, std::nullopt}}},
        {"ordinary text with image data",
         [&](QMimeData &d) {
             // Text that is more than a single address wins over the image, so the list stays
             // empty and the words aren't lost to a picture of them.
             d.setText(u"Some words"_s);
             d.setData(u"image/png"_s, png);
         },
         {}},
        {"a web address with a space",
         [&](QMimeData &d) {
             d.setText(u"https://x/y.png and more"_s);
             d.setData(u"image/png"_s, png);
         },
         {}},
        {"text only", [&](QMimeData &d) { d.setText(u"hello"_s); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        c.fill(data);
        EXPECT_EQ(MarkdownTextView::imageItems(&data), c.items);
    }
}

// A view of a note whose images are "saved" by the test: each call is
// recorded; the one numbered `failAt` (from 1) throws.
struct ImageView : ViewWindow {
    QStringList saved;
    // Calls count from 1, so 0 lets every save succeed.
    int failAt = 0;

    explicit ImageView(const QString &text) : ViewWindow(text)
    {
        view->noteID = QUuid::createUuid();
        // The callback captures this, so an ImageView has to stay where it was built for as long
        // as its view may call it.
        view->addImage = [this](const QByteArray &, const std::optional<QString> &name, const QUuid &) -> QString {
            // Only successful saves are in the list, so its size plus one is the number of the
            // current call. With failAt at 2, the first call sees 1 and saves, and the second sees
            // 2 and throws before anything is recorded.
            if (int(saved.size()) + 1 == failAt) throw Error(u"The disk is full."_s);
            saved.append(name.value_or(u"image"_s));
            return u"![](assets/N/"_s + saved.last() + u".png)"_s;
        };
    }
};

TEST(MarkdownTextViewImages, LinksGoOnLinesOfTheirOwn)
{
    struct Case {
        QString text;
        qsizetype position;
        int images;
        QString expected;
    };
    // A line break is added only on a side that lacks one, and in the note's own style. Position 4
    // of "one\n\ntwo" is the empty line, which the link fills with no new break; position 6 of
    // "one\r\ntwo" splits the word, so a \r\n goes on both sides. At the end of the text no break
    // follows the link, and position 99 counts as the end.
    const QList<Case> cases = {
        {u"one two"_s, 4, 2, u"one \n![](assets/N/a.png)\n![](assets/N/b.png)\ntwo"_s},
        {u"one\n\ntwo"_s, 4, 1, u"one\n![](assets/N/a.png)\ntwo"_s},
        {u"one"_s, 3, 1, u"one\n![](assets/N/a.png)"_s},
        {u""_s, 0, 1, u"![](assets/N/a.png)"_s},
        {u"one\r\ntwo"_s, 5, 1, u"one\r\n![](assets/N/a.png)\r\ntwo"_s},
        {u"one\r\ntwo"_s, 6, 1, u"one\r\nt\r\n![](assets/N/a.png)\r\nwo"_s},
        {u"one"_s, 99, 1, u"one\n![](assets/N/a.png)"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ImageView w(c.text);
        QList<Item> items;
        // The bytes needn't be a real picture, since the recording callback ignores them and
        // builds the link from the name.
        for (int i = 0; i < c.images; ++i) items.append({"x", QString(QChar(u'a' + i))});
        EXPECT_TRUE(w.view->insertImages(items, c.position));
        EXPECT_EQ(w.view->noteText(), c.expected);
        // One step of the history takes it all back.
        w.view->undoEdit();
        EXPECT_EQ(w.view->noteText(), c.text);
    }
}

TEST(MarkdownTextViewImages, AFailureStopsWithOneAlert)
{
    test::RecordingUi ui;
    ImageView w(u"ab"_s);
    w.failAt = 2;
    // The second save throws, so the first link stays, the third image is never tried, and the
    // call still returns true.
    EXPECT_TRUE(w.view->insertImages({{"1", u"first"_s}, {"2", u"second"_s}, {"3", u"third"_s}}, 1));
    EXPECT_EQ(w.view->noteText(), u"a\n![](assets/N/first.png)\nb"_s);
    EXPECT_EQ(w.saved, QStringList{u"first"_s});
    EXPECT_EQ(ui.alerts, QStringList{u"Couldn’t add the image"_s});

    // A failure on the first image inserts nothing but still counts as handled.
    ImageView nothing(u"ab"_s);
    nothing.failAt = 1;
    EXPECT_TRUE(nothing.view->insertImages({{"1", u"first"_s}}, 1));
    EXPECT_EQ(nothing.view->noteText(), u"ab"_s);
    // The same recorder hears both views, so this is one alert from each.
    EXPECT_EQ(ui.alerts.size(), 2);

    // Without a note nothing is tried.
    ImageView none(u"ab"_s);
    none.view->noteID.reset();
    EXPECT_FALSE(none.view->insertImages({{"1", u"first"_s}}, 1));
    EXPECT_TRUE(none.saved.isEmpty());
}

TEST(MarkdownTextViewImages, PasteAndDrop)
{
    const QByteArray png = encoded("PNG");
    {
        // A paste puts the image at the selection's start and keeps the selection's text.
        ImageView w(u"keep this"_s);
        // The selection covers "this", which has to survive: the image goes in at 5, in front of
        // it, rather than replacing it.
        w.select(5, 4);
        // The clipboard takes ownership of the data in setMimeData, so it is made with new and not
        // deleted here.
        auto *data = new QMimeData;
        data->setData(u"image/png"_s, png);
        QGuiApplication::clipboard()->setMimeData(data);
        w.view->paste();
        EXPECT_EQ(w.view->noteText(), u"keep \n![](assets/N/image.png)\nthis"_s);
    }
    {
        // Without a note the text that came with the image is pasted.
        ImageView w(u""_s);
        w.view->noteID.reset();
        auto *data = new QMimeData;
        data->setText(u"https://x/y.png"_s);
        data->setData(u"image/png"_s, png);
        QGuiApplication::clipboard()->setMimeData(data);
        w.view->paste();
        EXPECT_EQ(w.view->noteText(), u"https://x/y.png"_s);
    }
    {
        // A drop inserts at the point it lands on.
        test::TempDir dir;
        test::writeFile(dir.file(u"Photo.png"_s), png);
        ImageView w(u"first line\nsecond line"_s);
        // The drag events only point to this data, so it has to outlive both of them.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dir.file(u"Photo.png"_s))});
        // textCursor returns a copy, so moving it finds the end of the text without moving the
        // view's own caret.
        QTextCursor atEnd = w.view->textCursor();
        atEnd.movePosition(QTextCursor::End);
        // cursorRect answers in viewport coordinates, which is why both events are sent to the
        // viewport and not to the view.
        const QPoint point = w.view->cursorRect(atEnd).center();
        QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.view->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.view->viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(w.view->noteText(), u"first line\nsecond line\n![](assets/N/Photo.png)"_s);
    }
}

// The editor saves a pasted picture beside its note in the library and
// draws it under the link; a note outside a folder gets the alert.
class EditorImages : public test::EditorFixture {};

TEST_F(EditorImages, APastedPictureIsSavedAndDrawn)
{
    test::RecordingUi ui;
    // A new QImage has undefined pixels, so the gradient has to cover the whole rectangle. The
    // painter lives in an inner block because it must be finished before the picture is saved.
    QImage picture(900, 420, QImage::Format_RGB32);
    {
        QPainter painter(&picture);
        QLinearGradient sea(0, 0, 900, 420);
        sea.setColorAt(0, QColor(0x2E, 0x6F, 0x95));
        sea.setColorAt(1, QColor(0x9E, 0xD8, 0xDB));
        painter.fillRect(picture.rect(), sea);
        painter.setBrush(QColor(0xF4, 0xD3, 0x5E));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(700, 110), 60, 60);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");

    // Outside a library folder: one alert, nothing inserted.
    showNote(u"# Loose\n\n"_s);
    auto *loose = new QMimeData;
    loose->setData(u"image/png"_s, png);
    QGuiApplication::clipboard()->setMimeData(loose);
    view().paste();
    EXPECT_EQ(view().noteText(), u"# Loose\n\n"_s);
    EXPECT_EQ(ui.alerts, QStringList{u"Couldn’t add the image"_s});

    // An editor is built on the store, so the old window goes before the store for the library is
    // set up.
    window.reset();
    makeStore();
    open();
    const Note trip = store->createNamed(u"Harbour trip"_s, {}, u"# Harbour trip\n\nThe view from the pier:\n"_s);
    noteID = trip.id;
    // The window is the parent of the layout and the editor and deletes them with itself, so the
    // editor pointer is good only until the window is reset.
    window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    editor = new EditorView(*store, input(trip.text()), window.get());
    layout->addWidget(editor);
    window->resize(820, 560);
    window->show();
    QApplication::setActiveWindow(window.get());
    view().setFocus();
    // The note ends in a line break, so the caret is already on an empty line and the link needs
    // no break before it.
    view().setSelectedRange({view().noteText().size(), 0});
    auto *data = new QMimeData;
    data->setData(u"image/png"_s, png);
    QGuiApplication::clipboard()->setMimeData(data);
    view().paste();

    const QString text = view().noteText();
    // Only the start of the link is compared, as the rest of the file name isn't fixed. The blank
    // in the folder's name is written %20 in the link, while the folder on disk keeps a real
    // blank.
    ASSERT_TRUE(text.startsWith(u"# Harbour trip\n\nThe view from the pier:\n![](assets/Harbour%20trip/image-"_s))
        << text.toStdString();
    EXPECT_EQ(QDir(path(u"assets/Harbour trip"_s)).entryList(QDir::Files).size(), 1);
    // The picture may be drawn some time after the paste, so the test waits for its rectangle. The
    // list is checked first because first() needs at least one entry.
    ASSERT_TRUE(test::waitUntil([&] { return !view().images.isEmpty() && view().imageRect(view().images.first()); },
                                10000));
    test::spin(100);
    // The screenshot is there to be looked at; no check depends on it.
    window->grab().save(test::screenshotFolder() + u"/editor-pasted-image.png"_s);
}

} // namespace
} // namespace wenk

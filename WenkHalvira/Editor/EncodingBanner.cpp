/*
 * Shows which encoding other than UTF-8 a note's file keeps, and asks about converting it when
 * that encoding can't hold an edit. The bar remembers just a note id: refresh reads the encoding
 * and the hold state from the store again, both on showFor and on the store's hold signal. The
 * dialog is wired up separately from the bar, but both pass their answer to the store through
 * answerEncodingQuestion.
 */
#include "Editor/EncodingBanner.h"

#include "Store/FolderScan.h"
#include "Store/NoteStore.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace wenk {

using namespace Qt::StringLiterals;

EncodingBanner::EncodingBanner(NoteStore &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 4);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    layout->addWidget(m_label, 1);
    m_convert = new QPushButton(u"Convert to UTF-8"_s, this);
    m_convert->setFlat(true);
    layout->addWidget(m_convert);
    connect(m_convert, &QPushButton::clicked, this, [this] {
        if (m_id) m_store.answerEncodingQuestion(*m_id, true);
    });
    // The signal names one note, so those for other notes are dropped; with no note shown, the
    // empty m_id equals no id.
    connect(&m_store, &NoteStore::encodingHoldChanged, this, [this](const QUuid &id) {
        if (m_id == id) refresh();
    });
    hide();
}

QString EncodingBanner::message(const QString &encodingName, bool held)
{
    if (held) return u"Stored as %1, which can't hold this note's edits: they are not saved."_s.arg(encodingName);
    return u"Stored as %1."_s.arg(encodingName);
}

void EncodingBanner::showFor(const std::optional<QUuid> &id)
{
    m_id = id;
    refresh();
}

void EncodingBanner::refresh()
{
    const auto encoding = m_id ? m_store.storedEncoding(*m_id) : std::nullopt;
    if (!encoding || *encoding == TextEncoding::utf8 || *encoding == TextEncoding::utf8Bom) {
        hide();
        return;
    }
    // An encoding is only looked up when m_id is set, so *m_id has a value from here on.
    const bool held = m_store.isHeldByEncoding(*m_id);
    m_label->setText(message(TextEncodings::displayName(*encoding), held));
    m_convert->setVisible(held);
    show();
}

void EncodingBanner::applyTheme(const Theme &theme)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.codeBG);
    palette.setColor(QPalette::WindowText, theme.text);
    palette.setColor(QPalette::ButtonText, theme.accent);
    palette.setColor(QPalette::Button, theme.codeBG);
    setPalette(palette);
}

QString EncodingBanner::text() const
{
    // isHidden reads the bar's own flag, so the text is given even while the window around it is
    // not on screen.
    return isHidden() ? QString() : m_label->text();
}

QString encodingQuestionText(const QString &shownPath, const QString &encodingName, const QString &character)
{
    // The three values are filled in together: a path that itself contains %2 stays as it is,
    // which chained arg calls would not ensure.
    return u"“%1” is stored as %2, which can't hold “%3”."_s.arg(shownPath, encodingName, character);
}

void installEncodingQuestion(NoteStore &store, std::function<QWidget *()> host)
{
    QObject::connect(&store, &NoteStore::encodingQuestion, &store,
                     [&store, host](const QUuid &id, const QString &filePath, const QString &encodingName,
                                    const QString &character) {
                         // The library's name and the path within it, as the user knows the file.
                         QString shown = QFileInfo(filePath).fileName();
                         if (const auto root = store.library().folderURL())
                             shown = QDir(*root).dirName() + u'/' + FolderScan::relPath(filePath, *root);
                         // host is called when the question comes up, so the dialog gets the
                         // parent of that moment; an empty host gives it none.
                         auto *box = new QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::NoButton,
                                                     host ? host() : nullptr);
                         box->setTextFormat(Qt::PlainText);
                         box->setText(encodingQuestionText(shown, encodingName, character));
                         box->setInformativeText(u"Convert it to UTF-8?"_s);
                         box->setAttribute(Qt::WA_DeleteOnClose);
                         QPushButton *convert = box->addButton(u"Convert"_s, QMessageBox::AcceptRole);
                         QPushButton *cancel = box->addButton(QMessageBox::Cancel);
                         box->setDefaultButton(convert);
                         box->setEscapeButton(cancel);
                         // The dialog stays open while the program runs on, so the store may be
                         // gone by the time it is answered.
                         QPointer<NoteStore> alive(&store);
                         // Cancel and Escape end up here too, and count as a no.
                         QObject::connect(box, &QMessageBox::finished, box, [alive, id, box, convert] {
                             if (alive) alive->answerEncodingQuestion(id, box->clickedButton() == convert);
                         });
                         // open returns at once, which is why the box is on the heap and deletes
                         // itself on close.
                         box->open();
                     });
}

} // namespace wenk

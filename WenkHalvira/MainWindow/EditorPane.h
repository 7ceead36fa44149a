#pragma once

#include "Editor/KeepsNoteResident.h"
#include "MainWindow/NoteInfoView.h"
#include "NoteList/NoteMenus.h"
#include "Window/EditorPaneModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace wenk {

class EditorView;
class GroceryClassifier;
class LockedNoteView;
class MainWindowModel;
class ShoppingListView;

// The main window's editor column for a note: the toolbar (cook, list or
// text, pin, info, more), the banner of a note in the Trash or the archive,
// the view that stands for the note (the editor, the locked view, the
// download placeholder, the unreadable message or the shopping list) and
// the word-count badge over it,
// all drawn from an EditorPaneModel fed by the window's model. It holds
// the note it shows resident in the store's body cache, hands edits and
// Escape back to the window's model, and opens the note info popup.
class EditorPane : public QWidget {
    Q_OBJECT
public:
    explicit EditorPane(MainWindowModel &model, QWidget *parent = nullptr);
    ~EditorPane() override;

    EditorPaneModel &paneModel() const { return *m_pane; }
    // Made for the first note with text to edit, then reused for every note.
    EditorView *editor() const { return m_editor; }
    // Made for the first locked note shown, then reused: most launches show none.
    LockedNoteView *lockedView() const { return m_locked; }
    // Made for the first shopping list shown as a list, then reused.
    ShoppingListView *shoppingList() const { return m_shopping; }
    // The classifier the shopping list sorts with (the shared one when unset);
    // set before the first list shows.
    void setGroceryClassifier(GroceryClassifier *classifier) { m_classifier = classifier; }
    QStackedWidget *content() const { return m_content; }
    QWidget *banner() const { return m_banner; }
    QPushButton *bannerButton() const { return m_bannerButton; }
    QLabel *badge() const { return m_badge; }
    QToolButton *toolButton(const QString &id) const;
    // The info popup while it is open, else null.
    NoteInfoView *infoView() const { return m_info; }

    // The note menu of the More button; without it the button is disabled.
    void setNoteMenu(std::function<QList<MenuEntry>(const Note &)> menu);
    // Makes the section of notes linking to a note, shown in the info popup.
    void setBacklinksSection(std::function<QWidget *(const Note &, QWidget *parent)> section);

    // Brings the pane in step with the window's model.
    void refresh();

Q_SIGNALS:
    // The Cook button: the cooking mode for this recipe note is to open.
    // Whoever opens it sets the model's cooking state back when it closes.
    void cookRequested(const QUuid &noteID);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyState();
    void applyTheme();
    void placeBadge();
    void followInfo();

    MainWindowModel &m_model;
    EditorPaneModel *m_pane;
    KeepsNoteResident m_resident;
    QWidget *m_toolbar;
    QList<QToolButton *> m_tools;
    QWidget *m_banner;
    QLabel *m_bannerText;
    QPushButton *m_bannerButton;
    QStackedWidget *m_content;
    EditorView *m_editor = nullptr; // a child, made on first use
    LockedNoteView *m_locked = nullptr; // a child, made on first use
    ShoppingListView *m_shopping = nullptr; // a child, made on first use
    GroceryClassifier *m_classifier = nullptr;
    QWidget *m_placeholder;
    QLabel *m_unreadable;
    QLabel *m_badge;
    QPointer<NoteInfoView> m_info;
    std::function<QList<MenuEntry>(const Note &)> m_noteMenu;
    std::function<QWidget *(const Note &, QWidget *)> m_backlinks;
};

} // namespace wenk

#pragma once

#include "Appearance/Theme.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolButton;

namespace wenk {

class NoteListModel;

// The strip above the note list: back and forward, the place's title (a
// sub-folder's title opens its enclosing folders and renames on a double
// click), the counts while Ctrl is held and the folder scope, the sort menu,
// and Empty Trash, New Note with New Folder, or New Note.
class NoteListHeader : public QWidget {
    Q_OBJECT
public:
    explicit NoteListHeader(NoteListModel &model, QWidget *parent = nullptr);

    // Reads the place, counts and buttons from the models again.
    void refresh();
    void setTheme(const Theme &theme);
    // The counts show while the reveal's opacity is above 0, faded by it.
    void setCountsShown(bool shown) { setCountsOpacity(shown ? 1.0 : 0.0); }
    void setCountsOpacity(double opacity);
    bool countsShown() const { return m_countsOpacity > 0; }

    QToolButton *backButton() const { return m_back; }
    QToolButton *forwardButton() const { return m_forward; }
    QLabel *titleLabel() const { return m_title; }
    QLineEdit *renameField() const { return m_rename; }
    QLabel *countsLabel() const { return m_counts; }
    QLabel *scopeLabel() const { return m_scope; }
    QToolButton *clearScopeButton() const { return m_clearScope; }
    QToolButton *sortButton() const { return m_sort; }
    QToolButton *actionButton() const { return m_action; }
    // The enclosing folders' menu as it would open now.
    QMenu *enclosingFoldersMenu();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshRename();
    void showEnclosingFoldersMenu();
    void refreshIcons();
    void fadeCounts();

    NoteListModel &m_model;
    Theme m_theme = Theme::paper();
    double m_countsOpacity = 0;
    QString m_iconsDrawn;
    QToolButton *m_back;
    QToolButton *m_forward;
    QWidget *m_titleArea;
    QLabel *m_title;
    QLabel *m_chevron;
    QLineEdit *m_rename;
    QLabel *m_counts;
    QLabel *m_scope;
    QToolButton *m_clearScope;
    QToolButton *m_sort;
    QToolButton *m_action;
    QMenu *m_sortMenu;
    QMenu *m_newMenu;
    QTimer *m_singleClick;
};

} // namespace wenk

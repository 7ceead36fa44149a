#pragma once

#include <QWidget>

namespace wenk {

class MainWindowModel;
class NoteListHeader;
class NoteListModel;
class NoteListView;

// The note list column: the header above the list, both drawn from one
// list model that follows the window's model. It asks before anything is
// deleted for good; the window hands the counts reveal to its header.
class NoteListPane : public QWidget {
    Q_OBJECT
public:
    explicit NoteListPane(MainWindowModel &window, QWidget *parent = nullptr);
    ~NoteListPane() override;

    NoteListModel &model() const { return *m_model; }
    NoteListView *view() const { return m_view; }
    NoteListHeader *header() const { return m_header; }

    // Rebuilds rows and header from the window's state.
    void refresh();
    void applyTheme();

private:
    bool confirmDelete(int count, const QString &button);

    MainWindowModel &m_window;
    NoteListModel *m_model;
    NoteListHeader *m_header;
    NoteListView *m_view;
};

} // namespace wenk

#pragma once

#include "RemindersImport/ReminderImportModel.h"

#include <QDialog>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace wenk {

// The task-list import sheet: one page per phase of its model (intro, no
// access, reading, the list picker while ready and importing, the result).
// The picker's lists are one list view, so hundreds of lists cost only the
// rows on screen. Texts are plain text; secondary ones wear the theme's
// muted colour. Closing it cancels a read; during an import it first lets
// the list being written finish.
class ReminderImportSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 560;
    static constexpr int sheetHeight = 640;

    explicit ReminderImportSheet(ReminderImportModel::Services services, QWidget *parent = nullptr);
    ~ReminderImportSheet() override;

    ReminderImportModel &model() const { return *m_model; }

    // The text styles over the application's font, as point-size factors.
    enum class TextStyle { title2, title3, body, callout, footnote, caption };
    static QFont font(TextStyle style, const QFont &base);

    QStackedWidget *pages() const { return m_pages; }
    QListView *listView() const { return m_listView; }
    QPushButton *importButton() const { return m_import; }
    QLabel *countLine() const { return m_count; }
    QProgressBar *importBar() const { return m_importBar; }
    QLabel *progressLine() const { return m_progress; }
    QWidget *caveatsGroup() const { return m_caveatsGroup; }
    QStringList caveatTexts() const;
    QLabel *resultTitle() const { return m_resultTitle; }
    QLabel *resultDetail() const { return m_resultDetail; }
    QLabel *folderLabel() const { return m_folder; }

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // A centred column of a page: its symbol, then its title.
    struct Column {
        QWidget *widget = nullptr;
        QVBoxLayout *layout = nullptr;
        QLabel *title = nullptr;
    };
    Column column(const QString &symbol, int symbolSize, bool isGreen, const QString &title, TextStyle titleStyle,
                  int spacing);
    QLabel *centredText(const Column &column, const QString &text, TextStyle style);
    QList<QPushButton *> buttonRow(const Column &column, const QStringList &titles);
    QWidget *introPage();
    QWidget *deniedPage();
    QWidget *loadingPage();
    QWidget *pickerPage();
    QWidget *resultPage();
    void showPhase();
    void updateLists();
    void updateSelection();
    void updateOptions();
    void updateProgress();
    void restyle();
    QLabel *label(const QString &text, TextStyle style, bool secondary, QWidget *parent);

    std::unique_ptr<ReminderImportModel> m_model;
    QStackedWidget *m_pages = nullptr;
    QListView *m_listView = nullptr;
    QLabel *m_listsFooter = nullptr;
    QCheckBox *m_includeDone = nullptr;
    QLabel *m_folder = nullptr;
    QWidget *m_caveatsGroup = nullptr;
    QVBoxLayout *m_caveats = nullptr;
    QLabel *m_count = nullptr;
    QProgressBar *m_importBar = nullptr;
    QLabel *m_progress = nullptr;
    QPushButton *m_import = nullptr;
    QLabel *m_resultTitle = nullptr;
    QLabel *m_resultDetail = nullptr;
    QStringList m_shownCaveats;
    QList<QLabel *> m_symbols; // with the symbol each draws, in its property
    bool m_closing = false;
};

} // namespace wenk

#pragma once

#include "Appearance/Theme.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace wenk {

class NoteStore;

// A thin bar above a note whose file is not stored as UTF-8: it names the
// encoding the file keeps, and says so when an edit can't be saved in it.
class EncodingBanner : public QWidget {
    Q_OBJECT
public:
    EncodingBanner(NoteStore &store, QWidget *parent = nullptr);

    // Looks at the note's file again (a note was opened or saved).
    void showFor(const std::optional<QUuid> &id);
    void applyTheme(const Theme &theme);
    QString text() const;

    // The bar's words for an encoding, and for one holding an edit back.
    static QString message(const QString &encodingName, bool held);

private:
    void refresh();

    NoteStore &m_store;
    std::optional<QUuid> m_id;
    QLabel *m_label = nullptr;
    QPushButton *m_convert = nullptr;
};

// Asks, once per note, whether a note whose file's encoding can't hold an
// edit may be converted to UTF-8; the dialog sits on what `host` gives.
void installEncodingQuestion(NoteStore &store, std::function<QWidget *()> host);

// The question's words: "“Notes/x.md” is stored as ISO Latin-1, which can't hold “日”."
QString encodingQuestionText(const QString &shownPath, const QString &encodingName, const QString &character);

} // namespace wenk

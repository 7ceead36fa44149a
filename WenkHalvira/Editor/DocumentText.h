#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace wenk {

// The note's own text beside the text of the QTextDocument that shows it.
//
// A QTextDocument breaks blocks at LF, CR, CR LF and U+2029 and keeps no trace
// of which it was, so the document's text cannot be read back into the file.
// The editor keeps the note's text here and changes it by the same edits as
// the document, so every character and line ending outside an edit stays as
// it was and a keystroke never reads the whole document.
//
// Positions differ only at CR LF pairs, which are two units in the note and
// one block break in the document; those pairs are kept by their document
// position, so either mapping is a binary search.
class DocumentText {
public:
    // What the document holds for a block break, as QTextCursor::selectedText gives it.
    static constexpr QChar blockBreak = QChar::ParagraphSeparator;

    DocumentText() = default;
    explicit DocumentText(const QString &text);

    const QString &text() const { return m_text; }
    qsizetype size() const { return m_text.size(); }
    // What a line break typed into this note is written as: the kind of the
    // note's first break, a line feed when it has none.
    const QString &ending() const { return m_ending; }

    qsizetype toDocument(qsizetype notePosition) const;
    qsizetype toNote(qsizetype documentPosition) const;
    // The document's length for the note (without QTextDocument's final block end).
    qsizetype documentSize() const { return m_text.size() - qsizetype(m_pairs.size()); }

    // The document's form of a piece of note text: every line break one blockBreak.
    static QString documentForm(QStringView noteText);
    // The length of the line break that ends just before `end` (2 for CR LF),
    // 0 when none does.
    static qsizetype breakBefore(QStringView text, qsizetype end);
    // Note text for text that entered the document by typing or pasting:
    // each block break becomes this note's ending.
    QString noteForm(QStringView documentText) const;

    // Replaces `length` units at `position` (note units). Returns false when
    // the edit made a CR and an LF meet across its ends: the two now read as
    // one break where the document still has two, and the caller loads the
    // document again.
    bool replace(qsizetype position, qsizetype length, const QString &replacement);

private:
    // How many pairs have their CR before the note position.
    std::size_t pairsBefore(qsizetype notePosition) const;
    // Appends the document positions of the CR LF pairs in [from, to), `before` pairs lying before `from`.
    void findPairs(qsizetype from, qsizetype to, qsizetype before, std::vector<qsizetype> &into) const;

    QString m_text;
    QString m_ending = QStringLiteral("\n");
    // Document positions of the block breaks that are CR LF in the note, ascending.
    std::vector<qsizetype> m_pairs;
};

} // namespace wenk

#pragma once

#include <QString>
#include <QList>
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
// Positions differ at CR LF pairs, which are two units in the note and one
// block break in the document, and at the cuts of very long paragraphs.
// Qt shapes and lays out a block as one piece, so a paragraph of megabytes
// would cost seconds to show and each keystroke in it as much: such a
// paragraph stands in the document as blocks of a few thousand characters,
// each cut after a space where there is one, and the breaks between them
// (cuts) are the document's only. Pairs and cuts are kept by their position
// in the document without cuts, so every mapping is a binary search.
class DocumentText {
public:
    // What the document holds for a block break, as QTextCursor::selectedText gives it.
    static constexpr QChar blockBreak = QChar::ParagraphSeparator;
    // A paragraph longer than this is cut into pieces of about `piece`; a
    // piece that grows past `longestPiece` is cut again.
    static constexpr qsizetype giantParagraph = 8192;
    static constexpr qsizetype piece = 2048;
    static constexpr qsizetype longestPiece = 4096;

    DocumentText() = default;
    explicit DocumentText(const QString &text);

    const QString &text() const { return m_text; }
    qsizetype size() const { return m_text.size(); }
    // What a line break typed into this note is written as: the kind of the
    // note's first break, a line feed when it has none.
    const QString &ending() const { return m_ending; }

    // A note position at a cut maps past the cut (the start of the next
    // piece); `toDocumentEnd` maps it before the cut, for the end of a range.
    qsizetype toDocument(qsizetype notePosition) const;
    qsizetype toDocumentEnd(qsizetype notePosition) const;
    qsizetype toNote(qsizetype documentPosition) const;
    // The document's length for the note (without QTextDocument's final block end).
    qsizetype documentSize() const { return m_text.size() - qsizetype(m_pairs.size()) + qsizetype(m_cuts.size()); }
    // The text the document is loaded with: the note's, with a block break at each cut.
    QString documentLoadForm() const;
    // The document's text of [from, to) (document positions), cuts included.
    QString documentSlice(qsizetype from, qsizetype to) const;
    // Whether the document's character at `documentPosition` is a cut.
    bool isCut(qsizetype documentPosition) const;
    // The note positions of the cuts, ascending.
    QList<qsizetype> cuts() const;

    // A cut the document has put in or taken out, at a document position as
    // the document stood just before it; taken in the order given.
    struct CutEdit {
        qsizetype document = 0;
        bool insert = false;
    };
    // Keeps the pieces around the note range [from, to) that an edit has just
    // written in shape: takes out cuts that now touch a line break or an end
    // of the text, cuts a piece grown too long or a paragraph grown past
    // giantParagraph. Records the new cuts and returns the document edits
    // that make the document agree.
    std::vector<CutEdit> reshape(qsizetype from, qsizetype to);
    // The document lost its characters in [from, to): the cuts among them are gone.
    void removeCuts(qsizetype from, qsizetype to);

    // The document's form of a piece of note text: every line break one blockBreak.
    static QString documentForm(QStringView noteText);
    // The length of the line break that ends just before `end` (2 for CR LF),
    // 0 when none does.
    static qsizetype breakBefore(QStringView text, qsizetype end);
    // Note text for text that entered the document by typing or pasting:
    // each block break becomes this note's ending.
    QString noteForm(QStringView documentText) const;

    // Replaces `length` units at `position` (note units), as the document
    // does from toDocument(position) to toDocumentEnd(position + length):
    // cuts inside the range go with it. Returns false when the edit made a CR
    // and an LF meet across its ends: the two now read as one break where the
    // document still has two, and the caller loads the document again (with
    // the cuts found anew).
    bool replace(qsizetype position, qsizetype length, const QString &replacement);

private:
    // Positions in the document without cuts ("plain" positions).
    qsizetype plainOf(qsizetype notePosition) const;
    qsizetype noteOfPlain(qsizetype plainPosition) const;
    qsizetype plainOfDocument(qsizetype documentPosition) const;
    // The first cut at or after the plain position.
    std::size_t cutsBefore(qsizetype plainPosition) const;
    // Appends where the note range [from, to), one paragraph or the part of
    // one between cuts, is cut (note positions), when it is longer than a piece may be.
    void cutRun(qsizetype from, qsizetype to, std::vector<qsizetype> &into) const;
    qsizetype cutNear(qsizetype target, qsizetype from) const;
    // Whether a cut may stand before the note position: inside a paragraph, between two characters.
    bool cutFits(qsizetype note) const;
    void findAllCuts();

    // How many pairs have their CR before the note position.
    std::size_t pairsBefore(qsizetype notePosition) const;
    // Appends the document positions of the CR LF pairs in [from, to), `before` pairs lying before `from`.
    void findPairs(qsizetype from, qsizetype to, qsizetype before, std::vector<qsizetype> &into) const;

    QString m_text;
    QString m_ending = QStringLiteral("\n");
    // Plain positions of the block breaks that are CR LF in the note, ascending.
    std::vector<qsizetype> m_pairs;
    // Plain positions of the cuts, ascending: cut i stands before plain
    // character m_cuts[i], at document position m_cuts[i] + i.
    std::vector<qsizetype> m_cuts;
};

} // namespace wenk

#pragma once

#include "Markdown/HighlightPatterns.h"
#include "Markdown/MarkdownHighlighter.h"
#include "Platform/Platform.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace wenk {

// The values one highlight pass builds at its start and its stages share.
struct HighlightPass {
    // `fences` are the text's fenced code blocks when known; found afresh otherwise.
    HighlightPass(HighlightStorage &storage, const EditorStyle &style, std::optional<TextRange> activeRange,
                  const QSet<QString> &noteTitles, const std::optional<QList<TextRange>> &fences = std::nullopt);

    HighlightStorage &storage;
    const EditorStyle &style;
    std::optional<TextRange> activeRange; // none while the view is not focused
    const QSet<QString> &noteTitles;      // lower-cased, trimmed
    TagParser::CodeRanges code;           // fenced blocks, then the code spans outside them
    QList<TextRange> excluded;            // both lists joined
    QFont hiddenFont;                     // 0.1 point: hidden text takes almost no room
    QFont codeFont;
    QList<Decoration> decorations;
    QList<TextRange> longLinks; // links whose title sits on a later line, whether styled or not
    QList<TextRange> unstyled;  // matches left unstyled for the code they overlap: their scan passed over them

    // Attribute numbers of the storage for the values most stages use.
    int hiddenFontId = 0;
    int codeFontId = 0;
    int clearId = 0;
    int mutedId = 0;
    int accentId = 0;
    int textId = 0;

    // Whether a match intersects a fenced block or a code span.
    bool isExcluded(TextRange range) const;
    // Each match that is not excluded, in order.
    void forEachMatch(void (*scan)(QStringView, const HighlightPatterns::Visit &),
                      const std::function<void(const HighlightPatterns::Match &)> &handle);

    void hide(TextRange range);  // hidden font, clear colour
    void mute(TextRange range);  // the theme's muted colour
    void clear(TextRange range); // clear colour only: the characters keep their width
    // Markup of a construct: hidden while markup is hidden and the construct
    // does not touch the active range, muted otherwise.
    void hideOrMute(TextRange markup, TextRange construct);
    bool hidesMarkupOf(TextRange construct) const;
    // Adds the trait to every font of the range bigger than 1 point, so hidden text stays hidden.
    void convertFontTrait(TextRange range, FontTrait trait);

private:
    QList<TextRange> m_sortedExcluded;
    QHash<int, int> m_traitFonts[2];
};

// The inline constructs of a highlight pass: emphasis, strikethrough,
// highlight, bare URLs, links, wiki links, task markers, tags and code spans.
namespace InlineStyling {

void styleEmphasis(HighlightPass &pass, FontTrait trait);
void styleStrike(HighlightPass &pass);
void styleHighlight(HighlightPass &pass);
void styleBareURL(HighlightPass &pass);
void styleLink(HighlightPass &pass);
void styleWikiLink(HighlightPass &pass);
void styleTaskMarker(HighlightPass &pass);
void styleTags(HighlightPass &pass);
void styleCodeSpans(HighlightPass &pass);

// All of them in the order of the pass.
void styleInline(HighlightPass &pass);

// The URL of a link target as written, or percent-encoded when it is none as it stands.
std::optional<QUrl> linkURL(const QString &target);

} // namespace InlineStyling
} // namespace wenk

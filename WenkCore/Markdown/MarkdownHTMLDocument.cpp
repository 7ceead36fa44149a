// The HTML document around a fragment: a fixed head and one of two embedded
// stylesheets. The export's page follows light and dark mode by itself; the
// print sheet keeps to fixed light colours and point sizes, which is what the
// rich-text reader and the printer understand.
#include "Markdown/MarkdownHTML.h"

using namespace Qt::StringLiterals;

namespace wenk::MarkdownHTML {

// The string is built on the first call and lives until the program ends, so callers may keep the
// reference; C++ makes the initialization of a local static thread-safe. Colours are custom
// properties on the root element. The dark block redefines the same seven and no other rule, so a
// new colour needs a value in both blocks or dark mode shows the light one.
const QString &screenStylesheet()
{
    // The adjacent literals join into one string, and fromUtf16 without a length reads up to its
    // terminating null. Every piece but the last ends in a newline, which only keeps the sheet
    // readable.
    static const QString css = QString::fromUtf16(
        u":root { color-scheme: light dark; --text: #1d1d1f; --muted: #6e6e73; --bg: #ffffff; --accent: #b4532a;\n"
        u"  --code-bg: #f3f1ee; --rule: #dcd8d2; --mark: #ffe9a3; }\n"
        u"@media (prefers-color-scheme: dark) {\n"
        u"  :root { --text: #e8e6e3; --muted: #9a9894; --bg: #1c1b1a; --accent: #e88a5d;\n"
        u"    --code-bg: #2a2826; --rule: #3c3a37; --mark: #6b5a1e; }\n"
        u"}\n"
        u"*, *::before, *::after { box-sizing: border-box; }\n"
        u"body { margin: 0; font: 17px/1.6 -apple-system, BlinkMacSystemFont, \"Helvetica Neue\", \"Segoe UI\", Roboto, sans-serif;\n"
        u"  color: var(--text); background: var(--bg); -webkit-font-smoothing: antialiased; }\n"
        u"article { max-width: 720px; margin: 0 auto; padding: 56px 24px 96px; }\n"
        u"h1, h2, h3, h4, h5, h6 { line-height: 1.25; margin: 1.6em 0 0.5em; font-weight: 700; }\n"
        u"h1 { font-size: 2em; margin-top: 0.4em; } h2 { font-size: 1.5em; } h3 { font-size: 1.25em; }\n"
        u"h4 { font-size: 1.05em; } h5, h6 { font-size: 1em; color: var(--muted); }\n"
        u"p, ul, ol, blockquote, pre { margin: 0 0 1em; }\n"
        u"a { color: var(--accent); text-decoration: none; border-bottom: 1px solid color-mix(in srgb, var(--accent) 35%, transparent); }\n"
        u"a:hover { border-bottom-color: var(--accent); }\n"
        u"ul, ol { padding-left: 1.6em; } li { margin: 0.2em 0; } li > ul, li > ol { margin: 0.2em 0 0; }\n"
        u"ul.tasks { list-style: none; padding-left: 0.4em; } ul.tasks ul.tasks { padding-left: 1.6em; }\n"
        u"li.task input { margin: 0 0.45em 0 0; vertical-align: -1px; }\n"
        u"li.task.done { color: var(--muted); text-decoration: line-through; text-decoration-color: color-mix(in srgb, var(--muted) 60%, transparent); }\n"
        u"code, pre { font-family: ui-monospace, \"SF Mono\", Menlo, Consolas, monospace; font-size: 0.86em; }\n"
        u"code { background: var(--code-bg); padding: 0.12em 0.36em; border-radius: 5px; }\n"
        u"pre { background: var(--code-bg); padding: 14px 16px; border-radius: 10px; overflow-x: auto; line-height: 1.5; }\n"
        u"pre code { background: none; padding: 0; font-size: 1em; }\n"
        u"blockquote { margin-left: 0; padding: 0.1em 0 0.1em 1em; border-left: 3px solid var(--rule); color: var(--muted); }\n"
        u"table { border-collapse: collapse; margin: 1em 0; width: auto; max-width: 100%; }\n"
        u"th, td { border: 1px solid var(--rule); padding: 0.4em 0.7em; vertical-align: top; }\n"
        u"th { background: color-mix(in srgb, var(--rule) 35%, transparent); font-weight: 600; text-align: left; }\n"
        u"blockquote > :last-child { margin-bottom: 0; }\n"
        u"mark { background: var(--mark); color: inherit; padding: 0.05em 0.15em; border-radius: 3px; }\n"
        u"del { color: var(--muted); }\n"
        u"hr { border: none; border-top: 1px solid var(--rule); margin: 2em 0; }\n"
        u"img { max-width: 100%; border-radius: 6px; }\n"
        u".tag { display: inline-block; font-size: 0.85em; font-weight: 500; color: var(--accent);\n"
        u"  background: color-mix(in srgb, var(--accent) 12%, transparent); padding: 0 0.45em; border-radius: 999px; }");
    return css;
}

// Colours are written out at each use, without custom properties or colour mixing. The link colour
// therefore stands in both the link rule and the tag rule, and a change has to reach both. The
// class names tasks, done and tag are shared with the screen sheet, so renaming one means changing
// both sheets and the markup that carries it.
const QString &printStylesheet()
{
    static const QString css = QString::fromUtf16(
        u"body { font-family: -apple-system, \"Helvetica Neue\", sans-serif; font-size: 12pt; line-height: 1.45; color: #1d1d1f; background: #ffffff; }\n"
        u"h1 { font-size: 22pt; margin: 0 0 8pt; } h2 { font-size: 17pt; margin: 14pt 0 6pt; } h3 { font-size: 14pt; margin: 12pt 0 4pt; }\n"
        u"h4, h5, h6 { font-size: 12pt; margin: 10pt 0 4pt; }\n"
        u"p { margin: 0 0 8pt; } ul, ol { margin: 0 0 8pt; }\n"
        u"a { color: #b4532a; text-decoration: none; }\n"
        u"code, pre { font-family: Menlo, monospace; font-size: 10.5pt; background-color: #f3f1ee; }\n"
        u"pre { padding: 8pt; margin: 0 0 8pt; }\n"
        u"blockquote { color: #5a5a5f; margin: 0 0 8pt 12pt; }\n"
        u"table { border-collapse: collapse; margin: 6pt 0 10pt 0; }\n"
        u"th, td { border: 1px solid #c8c8cc; padding: 3pt 6pt; vertical-align: top; }\n"
        u"th { background: #f0f0f2; font-weight: 600; text-align: left; }\n"
        u"mark { background-color: #ffe9a3; }\n"
        u"del { color: #6e6e73; }\n"
        u"ul.tasks { list-style-type: none; }\n"
        u"li.done { color: #6e6e73; }\n"
        u".tag { color: #b4532a; }\n"
        u"hr { color: #dcd8d2; }");
    return css;
}

// The three arguments are treated differently: the title is plain text and is escaped here, while
// the body and the stylesheet go in as they are. A title that is already escaped would show its
// entities: "A & B" is written with one amp entity, but an escaped "A & B" would have its
// ampersand escaped again.
QString wrapDocument(const QString &title, const QString &body, const QString &stylesheet)
{
    QString out;
    // The extra 400 covers the fixed markup below, which is under 300 characters, and leaves some
    // room for entities in the title. It is only an estimate; the string still grows if a title
    // needs more.
    out.reserve(body.size() + stylesheet.size() + title.size() + 400);
    out += u"<!DOCTYPE html>\n"
           u"<html lang=\"en\">\n"
           u"<head>\n"
           u"<meta charset=\"utf-8\">\n"
           u"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           u"<meta name=\"generator\" content=\"Wenk Halvira\">\n"
           u"<title>";
    // A title holding a less-than sign or a closing title tag stays text this way and cannot end
    // the element early.
    out += escape(title);
    out += u"</title>\n<style>\n";
    // HTML does not decode entities inside a style element, so the sheet must not be escaped: the
    // child selector in the blockquote rule and the quoted font names would stop working.
    out += stylesheet;
    out += u"\n</style>\n</head>\n<body>\n<article>\n";
    // The body must already be finished HTML, since escaping it here would print its tags as text.
    // The article element around it is what the screen sheet's width and padding rule selects; the
    // print sheet has no rule for it.
    out += body;
    out += u"\n</article>\n</body>\n</html>\n";
    return out;
}

QString document(const QString &title, const QString &body)
{
    return wrapDocument(title, body, screenStylesheet());
}

QString printDocument(const QString &title, const QString &body)
{
    return wrapDocument(title, body, printStylesheet());
}

} // namespace wenk::MarkdownHTML

// Every reader of a note agrees with the export on what is code: tags, to-dos
// (and so reminders and the store's to-do edits) and the editor's styling.
#include "Markdown/MarkdownHTML.h"
#include "Markdown/MarkdownHighlighter.h"
#include "Model/CodeBlocks.h"
#include "Model/NoteTask.h"
#include "Model/TagParser.h"

#include "MarkdownTestSupport.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// One way of writing, or nearly writing, a fence, with the verdict that the readers must share.
struct Form {
    const char *what;
    QString text;
    bool inCode; // whether "- [ ] probe #probe" stands in code
};

// The probe line is the one to look at; "#kept" always counts.
const QString probe = u"- [ ] probe #probe"_s;

std::vector<Form> forms()
{
    // A fence closes only on a run of its own character at least as long as the opening one: four
    // backticks stay open past a line of three, while three are closed by five. A quote's fence
    // also ends where the quote does.
    return {
        {"backticks at the margin", u"#kept\n```\n- [ ] probe #probe\n```\n"_s, true},
        {"tildes", u"#kept\n~~~\n- [ ] probe #probe\n~~~\n"_s, true},
        {"one space", u"#kept\n ```\n- [ ] probe #probe\n ```\n"_s, true},
        {"three spaces, a language", u"#kept\n   ```js\n- [ ] probe #probe\n   ```\n"_s, true},
        {"a tab", u"#kept\n\t```\n- [ ] probe #probe\n```\n"_s, true},
        {"four spaces are no fence", u"#kept\n    ```\n- [ ] probe #probe\n    ```\n"_s, false},
        {"a closing line indented far", u"#kept\n```\n- [ ] probe #probe\n        ```\nafter\n"_s, true},
        {"a longer run closes", u"#kept\n```\nx\n`````\n- [ ] probe #probe\n"_s, false},
        {"a shorter run does not close", u"#kept\n````\n```\n- [ ] probe #probe\n````\n"_s, true},
        {"tildes are not closed by backticks", u"#kept\n~~~\n```\n- [ ] probe #probe\n~~~\n"_s, true},
        {"backticks after the run are no fence", u"#kept\n``` a`b\n- [ ] probe #probe\n"_s, false},
        {"left open", u"#kept\n```\n\n- [ ] probe #probe"_s, true},
        {"in a quote", u"#kept\n> ```\n> - [ ] probe #probe\n> ```\n"_s, true},
        {"in a callout", u"#kept\n> [!note]\n> ~~~css\n> - [ ] probe #probe\n> ~~~\n"_s, true},
        {"in a nested quote", u"#kept\n> > ```\n> > - [ ] probe #probe\n"_s, true},
        {"the quote ends the fence", u"#kept\n> ```\n> code\n\n- [ ] probe #probe\n"_s, false},
        {"a quote marker inside a fence is code", u"#kept\n```\n> - [ ] probe #probe\n```\n"_s, true},
        {"CR LF", u"#kept\r\n~~~\r\n- [ ] probe #probe\r\n~~~\r\n"_s, true},
        {"inline backticks", u"#kept\nsome ``` text\n- [ ] probe #probe\n"_s, false},
        {"after a closed block", u"#kept\n```\na\n```\n- [ ] probe #probe\n"_s, false},
        {"interrupting a paragraph", u"#kept\ntext\n  ~~~\n- [ ] probe #probe\n"_s, true},
    };
}

// Where the export put the probe: inside <pre><code> or not.
bool exportedAsCode(const QString &text)
{
    const QString html = MarkdownHTML::html(text);
    // The word probe occurs twice in the line, as text and as tag, and the first one decides.
    const qsizetype at = html.indexOf(u"probe"_s);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
    // bool.
    EXPECT_GE(at, 0) << html.toStdString();
    // The probe counts as code if the nearest block opened before it closes only after it.
    const qsizetype open = html.lastIndexOf(u"<pre><code"_s, at);
    return open >= 0 && html.indexOf(u"</code></pre>"_s, open) > at;
}

bool highlightedAsCode(const QString &text)
{
    EditorStyle style;
    MarkdownHighlighter highlighter(style);
    highlighter.noteFile = QUrl::fromLocalFile(u"/notes/a.md"_s);
    const Highlight result = highlighter.highlight(text, std::nullopt);
    const qsizetype at = text.indexOf(probe);
    // Ranges are half open, so a block ending right at the probe does not cover it.
    for (const Decoration &d : result.decorations)
        if (d.kind == Decoration::Kind::codeBlock && d.range.location <= at && at < d.range.end()) return true;
    return false;
}

} // namespace

TEST(CodeForms, DerivationExportAndHighlighterAgree)
{
    for (const Form &form : forms()) {
        SCOPED_TRACE(form.what);
        const QString &text = form.text;
        EXPECT_EQ(exportedAsCode(text), form.inCode);
        EXPECT_EQ(highlightedAsCode(text), form.inCode);
        const QStringList tags = TagParser::tags(text);
        // The parentheses keep the comma inside the braces from splitting the macro's arguments.
        EXPECT_EQ(tags, form.inCode ? QStringList{u"kept"_s} : (QStringList{u"kept"_s, u"probe"_s}));
        const QList<NoteTask> tasks = NoteTask::tasksIn(text);
        EXPECT_EQ(tasks.size(), form.inCode ? 0 : 1);
        // Lines count from 0, so the line feeds before the probe give its line: two when the fence
        // is on the second line and the probe on the third. CR LF still has just one line feed.
        const int line = int(text.left(text.indexOf(probe)).count(u'\n'));
        EXPECT_EQ(NoteTask::isInCode(text, line), form.inCode);
    }
}

TEST(CodeForms, FencesAreFoundInOneLinearPass)
{
    // Quotes nested deeper than any stack would hold, and a long run of
    // fence lines, read in time linear in the text.
    QString deep = u"> "_s.repeated(100000) + u"```\n"_s + u"> "_s.repeated(100000) + u"#x"_s;
    // The fence opens 100000 quotes deep and is not closed, so it runs to the end of the text and
    // takes the tag with it.
    const QList<CodeBlocks::Fence> blocks = CodeBlocks::fences(deep);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].end(), deep.size());
    EXPECT_EQ(TagParser::tags(deep), QStringList());

    // Ten characters a block make a text of a million characters, in which each pair of fence
    // lines must give one block.
    const QString many = u"```\na\n```\n"_s.repeated(100000);
    EXPECT_EQ(CodeBlocks::fences(many).size(), 100000);
}

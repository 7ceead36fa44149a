#include "Markdown/NoteMarkdown.h"

#include <gtest/gtest.h>

#include <QMimeData>

#include <memory>

using namespace Qt::StringLiterals;

namespace wenk {
namespace {

TEST(NoteMarkdown, CarriesTheTextAsMarkdownAndPlainText)
{
    const QString text = u"# Título\r\n- [ ] to-do\u00a0😀\n"_s;
    const std::unique_ptr<QMimeData> data(NoteMarkdown{Note(QUuid::createUuid(), text, QDateTime::currentDateTime())}.mimeData());
    EXPECT_EQ(data->text(), text);
    EXPECT_EQ(QString::fromUtf8(data->data(u"text/markdown"_s)), text);
}

TEST(NoteMarkdown, AnUnavailableTextIsEmpty)
{
    Note note(QUuid::createUuid(), u"gone"_s, QDateTime::currentDateTime());
    note.setPlaceholder(true);
    const std::unique_ptr<QMimeData> data(NoteMarkdown{note}.mimeData());
    EXPECT_TRUE(data->hasText());
    EXPECT_EQ(data->text(), QString());
}

} // namespace
} // namespace wenk

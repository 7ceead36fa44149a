#include "support/TestSupport.h"

#include "Platform/SafeOpener.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;
using namespace wenk;

namespace {

const QByteArray png = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

// A folder of things a note could link to, each with what the opener may
// receive for it: the resolved target, or nothing.
class SafeOpenerFiles : public ::testing::Test {
protected:
    test::TempDir dir;

    QString path(const QString &name) const { return dir.path() + u'/' + name; }
    void write(const QString &name, const QByteArray &bytes, bool executable = false)
    {
        test::writeFile(path(name), bytes);
        if (executable)
            QFile::setPermissions(path(name), QFile::permissions(path(name)) | QFile::ExeOwner | QFile::ExeUser);
    }
    void link(const QString &name, const QString &target) { ASSERT_TRUE(QFile::link(target, path(name))); }

    void SetUp() override
    {
        write(u"Notes.md"_s, "# Notes\n");
        write(u"picture.png"_s, png);
        QDir(dir.path()).mkdir(u"Folder"_s);
        write(u"run.sh"_s, "echo hi\n");
        write(u"script"_s, "#!/bin/sh\necho hi\n");
        write(u"tool.md"_s, "# a note with the exec bit\n", true);
        write(u"app.desktop"_s, "[Desktop Entry]\nType=Application\nExec=xterm\n");
        write(u"launcher"_s, "[Desktop Entry]\nType=Application\nExec=xterm\n");
        link(u"to-picture.txt"_s, path(u"picture.png"_s));
        link(u"to-env.png"_s, u"/usr/bin/env"_s);
        link(u"to-tool.png"_s, path(u"tool.md"_s));
        link(u"dangling.png"_s, path(u"gone.png"_s));
        link(u"to-folder"_s, path(u"Folder"_s));
    }
};

} // namespace

TEST_F(SafeOpenerFiles, OnlyPlainFilesAndFoldersPassJudgedByTheirTarget)
{
    const struct {
        QString name;
        std::optional<QString> opened; // what reaches the opener
    } cases[] = {
        {u"Notes.md"_s, u"Notes.md"_s},
        {u"picture.png"_s, u"picture.png"_s},
        {u"Folder"_s, u"Folder"_s},
        {u"to-picture.txt"_s, u"picture.png"_s},
        {u"to-folder"_s, u"Folder"_s},
        {u"missing.png"_s, std::nullopt},
        {u"dangling.png"_s, std::nullopt},
        {u"run.sh"_s, std::nullopt},
        {u"script"_s, std::nullopt},
        {u"tool.md"_s, std::nullopt},
        {u"app.desktop"_s, std::nullopt},
        {u"launcher"_s, std::nullopt},
        {u"to-env.png"_s, std::nullopt},
        {u"to-tool.png"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto got = SafeOpener::openable(QUrl::fromLocalFile(path(c.name)));
        const std::optional<QUrl> want =
            c.opened ? std::optional(QUrl::fromLocalFile(QFileInfo(path(*c.opened)).canonicalFilePath()))
                     : std::nullopt;
        EXPECT_EQ(got, want) << c.name.toStdString();
        EXPECT_EQ(SafeOpener::openableFile(path(c.name)), want) << c.name.toStdString();
    }
    EXPECT_EQ(SafeOpener::openable(QUrl(u"file:///usr/bin/env"_s)), std::nullopt);
    EXPECT_EQ(SafeOpener::openable(QUrl(u"file://elsewhere"_s + path(u"Notes.md"_s))), std::nullopt);
}

TEST(SafeOpener, OfAddressesOnlyWebAndMailPass)
{
    const struct {
        QString url;
        bool passes;
    } cases[] = {
        {u"https://example.org"_s, true},
        {u"HTTP://example.org/a?b=c"_s, true},
        {u"mailto:someone@example.org"_s, true},
        {u"http:nohost"_s, false},
        {u"ftp://x"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"wenk-note:Plan"_s, false},
        {u"smb://server/share"_s, false},
        {u"#intro"_s, false},
        {u"notes/a.md"_s, false},
        {QString(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SafeOpener::openable(QUrl(c.url)).has_value(), c.passes) << c.url.toStdString();
}

TEST_F(SafeOpenerFiles, OpenHandsOnlyWhatPassesToTheOpener)
{
    QList<QUrl> opened;
    SafeOpener::setOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    EXPECT_TRUE(SafeOpener::open(QUrl::fromLocalFile(path(u"to-picture.txt"_s))));
    EXPECT_FALSE(SafeOpener::open(QUrl::fromLocalFile(path(u"run.sh"_s))));
    EXPECT_FALSE(SafeOpener::open(QUrl(u"javascript:alert(1)"_s)));
    EXPECT_TRUE(SafeOpener::open(QUrl(u"https://example.org"_s)));
    SafeOpener::setOpener({});
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path(u"picture.png"_s)).canonicalFilePath()),
                                   QUrl(u"https://example.org"_s)}));
}

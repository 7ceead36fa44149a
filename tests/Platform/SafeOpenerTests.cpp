/*
 * Checks which links SafeOpener passes on, using real files, symlinks and URLs. openable and
 * openableFile only judge, giving the resolved URL or nothing. open judges too, then calls the
 * installed opener, or first the asker when the file may run a program. The opener and asker are
 * shared by the whole process, so the tests install lambdas that record calls into local lists and
 * take them out again before those lists go away.
 */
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
    // The test framework builds a new fixture object for each test, so each test gets its own
    // folder and may add files freely.
    test::TempDir dir;

    QString path(const QString &name) const { return dir.path() + u'/' + name; }
    void write(const QString &name, const QByteArray &bytes, bool executable = false)
    {
        test::writeFile(path(name), bytes);
        // setPermissions replaces the whole set, so the present permissions are read first and the
        // execute bits added to them.
        if (executable)
            QFile::setPermissions(path(name), QFile::permissions(path(name)) | QFile::ExeOwner | QFile::ExeUser);
    }
    // QFile::link takes the target first and the place of the link second. The target needn't
    // exist, which is how the dangling link is made.
    void link(const QString &name, const QString &target) { ASSERT_TRUE(QFile::link(target, path(name))); }

    // Names and contents disagree on purpose: a script and a desktop entry without any extension,
    // a note with the execute bit, and links whose names promise another type than their target
    // has. A judgement by name alone would get these wrong.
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
        // Holds the name of the file in the test folder that the result must point to, or nullopt
        // when the file is refused. For to-picture.txt that is picture.png, not the link itself.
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
        // The expected path is made canonical because the result has its links resolved, and the
        // temporary folder's own path may run through a link too.
        const std::optional<QUrl> want =
            c.opened ? std::optional(QUrl::fromLocalFile(QFileInfo(path(*c.opened)).canonicalFilePath()))
                     : std::nullopt;
        EXPECT_EQ(got, want) << c.name.toStdString();
        EXPECT_EQ(SafeOpener::openableFile(path(c.name)), want) << c.name.toStdString();
    }
    EXPECT_EQ(SafeOpener::openable(QUrl(u"file:///usr/bin/env"_s)), std::nullopt);
    // A file URL may name a host. The same existing note is refused under a foreign host and
    // accepted under localhost, so the host alone decides here.
    EXPECT_EQ(SafeOpener::openable(QUrl(u"file://elsewhere"_s + path(u"Notes.md"_s))), std::nullopt);
    EXPECT_NE(SafeOpener::openable(QUrl(u"file://localhost"_s + path(u"Notes.md"_s))), std::nullopt);
}

// Every kind of file a link may lead to, with what happens on a click: the
// opener at once, the question first, or nothing. A link named like a
// note leads to what it points at, and is judged as that.
TEST_F(SafeOpenerFiles, PassiveDocumentsOpenOtherFilesAskProgramsNever)
{
    // The length is given because the bytes contain NULs, where a plain C string would end. The
    // same bytes serve as tool.jar and as archive.png, so the second shows that an image's name
    // doesn't let an archive open unasked.
    const QByteArray zip("PK\x03\x04\x14\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x14\0\0\0"
                         "META-INF/MANIFEST.MF", 50);
    write(u"tool.jar"_s, zip);
    write(u"setup.exe"_s, QByteArray("MZ\x90\0\x03\0\0\0", 8));
    write(u"setup.msi"_s, QByteArray("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8));
    write(u"start.jnlp"_s, "<?xml version=\"1.0\"?><jnlp spec=\"1.0\"></jnlp>");
    write(u"run.bat"_s, "@echo off\r\n");
    write(u"run.ps1"_s, "Write-Host hi\n");
    write(u"run.vbs"_s, "MsgBox \"hi\"\n");
    write(u"app.deb"_s, "!<arch>\ndebian-binary   ");
    write(u"app.flatpakref"_s, "[Flatpak Ref]\nName=x\n");
    write(u"page.html"_s, "<html><body>hi</body></html>\n");
    write(u"drawing.svg"_s, "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>\n");
    write(u"paper.pdf"_s, "%PDF-1.4\n");
    write(u"empty.txt"_s, "");
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    write(u"program.txt"_s, QByteArray("\x7f" "ELF\x02\x01\x01", 7));
    write(u"archive.png"_s, zip);
    link(u"note.txt"_s, path(u"tool.jar"_s));
    link(u"page-link.md"_s, path(u"page.html"_s));

    enum Outcome { opens, asks, refused };
    const struct {
        QString name;
        Outcome outcome;
        // Left empty where the wording isn't checked. The detail text is compared only for rows
        // that name a kind.
        QString kind = {}; // how the question names it
    } cases[] = {
        {u"Notes.md"_s, opens},
        {u"picture.png"_s, opens},
        {u"paper.pdf"_s, opens},
        {u"empty.txt"_s, opens},
        {u"Folder"_s, opens},
        {u"to-folder"_s, opens},
        {u"tool.jar"_s, asks, u"a Java archive"_s},
        {u"note.txt"_s, asks, u"a Java archive"_s},
        {u"setup.exe"_s, asks},
        {u"setup.msi"_s, asks},
        {u"start.jnlp"_s, asks},
        {u"run.bat"_s, asks},
        {u"run.ps1"_s, asks},
        {u"run.vbs"_s, asks},
        {u"app.deb"_s, asks, u"a Debian package"_s},
        {u"app.flatpakref"_s, asks},
        {u"page.html"_s, asks, u"an HTML document"_s},
        {u"page-link.md"_s, asks, u"an HTML document"_s},
        {u"drawing.svg"_s, asks, u"an SVG image"_s},
        {u"archive.png"_s, asks},
        {u"program.txt"_s, refused},
        {u"run.sh"_s, refused},
        {u"script"_s, refused},
        {u"tool.md"_s, refused},
        {u"app.desktop"_s, refused},
        {u"launcher"_s, refused},
        {u"dangling.png"_s, refused},
        {u"missing.pdf"_s, refused},
    };
    QList<QUrl> opened;
    QList<SafeOpener::Judgement> asked;
    // Captured by reference, so the one installed asker can say no on the first open and yes on
    // the second.
    bool answer = false;
    SafeOpener::setOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    SafeOpener::setAsker([&](const SafeOpener::Judgement &judgement, std::function<void(bool)> reply) {
        asked.append(judgement);
        reply(answer);
    });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        opened.clear();
        asked.clear();
        const QUrl url = QUrl::fromLocalFile(path(c.name));
        // Empty for the missing and dangling files, which is harmless because the target is
        // compared only for files that open or ask.
        const QUrl target = QUrl::fromLocalFile(QFileInfo(path(c.name)).canonicalFilePath());
        answer = false;
        // The result is true for a file that asks, even though the answer here is no: it tells
        // that the link was taken up, not that the file was opened. The opened list shows the
        // difference.
        EXPECT_EQ(SafeOpener::open(url), c.outcome != refused);
        EXPECT_EQ(opened, c.outcome == opens ? QList<QUrl>{target} : QList<QUrl>{});
        ASSERT_EQ(asked.size(), c.outcome == asks ? 1 : 0);
        if (c.outcome != asks) continue;
        // The question names the file it leads to; a yes opens that file.
        EXPECT_EQ(SafeOpener::question(asked[0]), u"Open “%1”?"_s.arg(QFileInfo(target.toLocalFile()).fileName()));
        if (!c.kind.isEmpty()) {
            EXPECT_EQ(SafeOpener::questionDetail(asked[0]), u"It is %1 and may run a program."_s.arg(c.kind));
        }
        // The list is still empty after the refusal, so exactly one entry must come from this
        // second call. The asker replies before open returns, so the result can be checked at
        // once.
        answer = true;
        EXPECT_TRUE(SafeOpener::open(url));
        EXPECT_EQ(opened, QList<QUrl>{target});
    }
    // Without anyone to ask, nothing that needs a question opens.
    SafeOpener::setAsker({});
    opened.clear();
    EXPECT_FALSE(SafeOpener::open(QUrl::fromLocalFile(path(u"tool.jar"_s))));
    SafeOpener::setOpener({});
    EXPECT_TRUE(opened.isEmpty());
}

TEST(SafeOpener, MailLinksKeepOnlyTheMessageFields)
{
    // In the third row attach and bcc are dropped while cc and Subject stay, in their order and
    // with their letter case. Percent-encoding is kept as well, and the last row loses its
    // fragment along with its only field.
    const struct {
        QString link;
        QString opened;
    } cases[] = {
        {u"mailto:a@example.org"_s, u"mailto:a@example.org"_s},
        {u"mailto:a@example.org?subject=Hi%20there&body=Text"_s, u"mailto:a@example.org?subject=Hi%20there&body=Text"_s},
        {u"mailto:a@example.org?attach=/home/me/.ssh/id_rsa&cc=b@example.org&bcc=c@example.org&Subject=x"_s,
         u"mailto:a@example.org?cc=b@example.org&Subject=x"_s},
        {u"mailto:?to=a@example.org&attachment=%2Fetc%2Fpasswd"_s, u"mailto:?to=a@example.org"_s},
        {u"mailto:a@example.org?attach=x#frag"_s, u"mailto:a@example.org"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SafeOpener::openable(QUrl(c.link)), QUrl(c.opened)) << c.link.toStdString();
}

TEST(SafeOpener, OfAddressesOnlyWebAndMailPass)
{
    // The scheme is matched whatever its case, as HTTP shows, but a web address also needs a host,
    // so http:nohost fails. Relative links and the empty URL have no scheme and fail too.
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
    // The lambda refers to the local list, so it must not stay installed after this test returns.
    SafeOpener::setOpener({});
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path(u"picture.png"_s)).canonicalFilePath()),
                                   QUrl(u"https://example.org"_s)}));
}

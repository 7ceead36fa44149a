#include "Platform/PamCheck.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// Service files of our own, never the system's: one that lets anyone in, one
// that refuses everyone, and one whose script accepts only "right horse".
class PamServices : public ::testing::Test {
protected:
    test::TempDir folder;

    void SetUp() override
    {
        const QString script = folder.file(u"check-password"_s);
        test::writeFile(script, "#!/bin/sh\nIFS= read -r password\n[ \"$password\" = \"right horse\" ]\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        service(u"permit"_s, "auth required pam_permit.so\n");
        service(u"deny"_s, "auth required pam_deny.so\n");
        service(u"password"_s, "auth optional pam_echo.so Checking your password\n"
                               "auth required pam_exec.so quiet expose_authtok " + QFile::encodeName(script) + "\n");
    }

    void service(const QString &name, const QByteArray &lines) { test::writeFile(folder.file(name), lines); }
};

} // namespace

TEST_F(PamServices, Answers)
{
    struct Case {
        QString service;
        QString password;
        bool accepted;
    };
    const Case cases[] = {
        {u"permit"_s, u""_s, true},
        {u"deny"_s, u"anything"_s, false},
        {u"password"_s, u"right horse"_s, true},
        {u"password"_s, u"wrong horse"_s, false},
        {u"password"_s, u""_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(c.service + u' ' + c.password).toStdString());
        const PamCheck::Result result = PamCheck::check(c.service, PamCheck::currentUser(), c.password, folder.path());
        EXPECT_TRUE(result.started);
        EXPECT_EQ(result.accepted, c.accepted);
        // A refusal always has something to show.
        if (!c.accepted) {
            EXPECT_FALSE(result.messages.isEmpty());
        }
    }
}

TEST_F(PamServices, ModulesMessagesAreKept)
{
    const PamCheck::Result result = PamCheck::check(u"password"_s, PamCheck::currentUser(), u"wrong"_s, folder.path());
    EXPECT_TRUE(result.messages.contains(u"Checking your password"_s)) << result.messages.join(u" / "_s).toStdString();
}

// No file for the service and no "other" policy to fall back on.
TEST_F(PamServices, APolicyThatCannotRunIsNoAnswer)
{
    const PamCheck::Result result = PamCheck::check(u"missing"_s, PamCheck::currentUser(), u"x"_s, folder.path());
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.accepted);
    // Starting needs only a service name; running its policy is what fails.
    EXPECT_TRUE(PamCheck::canStart(u"permit"_s, PamCheck::currentUser(), folder.path()));
}

TEST(PamCheck, TheCurrentUserHasAName)
{
    EXPECT_FALSE(PamCheck::currentUser().isEmpty());
}

#include "Lock/AuthenticationDialog.h"
#include "Lock/PasswordAuthenticator.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Accepts "right horse"; says why otherwise. Records what it was given and
// on which thread.
struct FakeCheck {
    QStringList passwords;
    bool onMainThread = false;
    // Set to false, it plays a check that could not run: even the right password is then not
    // accepted, and no message is given.
    bool starts = true;

    AuthenticationDialog::Check check()
    {
        // The switches are read when a password is checked, not when the function is made, so a
        // test can still change them after the prompt is open.
        return [this](const QString &password) {
            passwords.append(password);
            onMainThread = QThread::currentThread() == qApp->thread();
            PamCheck::Result result;
            result.started = starts;
            result.accepted = starts && password == u"right horse"_s;
            if (starts && !result.accepted) result.messages = {u"Authentication failure"_s};
            return result;
        };
    }
};

// A window with a prompt already open over it. The window and the fake check are declared before
// the authenticator that uses them, so they are destroyed after it.
struct Prompt {
    QWidget window;
    FakeCheck fake;
    std::unique_ptr<PasswordAuthenticator> authenticator;
    // Empty until the callback runs, which keeps "not answered yet" apart from a no.
    std::optional<bool> answer;
    bool available = true;

    explicit Prompt(std::optional<Theme> theme = std::nullopt, bool canCheck = true)
        : available(canCheck)
    {
        window.resize(640, 420);
        window.show();
        authenticator = std::make_unique<PasswordAuthenticator>(PasswordAuthenticator::Options{
            [this] { return &window; }, [theme] { return theme; }, fake.check(), [this] { return available; }});
        authenticator->authenticate(u"unlock “Plans”"_s, [this](bool ok) { answer = ok; });
    }
    // Valid only while a dialog is open. When no check can run there is none, and the pointer has
    // to be tested instead.
    AuthenticationDialog &dialog() const { return *authenticator->dialog(); }

    // Returns once Return is pressed; the check may still be running, so callers wait for its
    // outcome.
    void type(const QString &password)
    {
        dialog().passwordField()->setText(password);
        QTest::keyClick(dialog().passwordField(), Qt::Key_Return);
    }
};

} // namespace

TEST(AuthenticationDialog, ShowsTheReasonOverItsWindow)
{
    Prompt prompt;
    ASSERT_NE(prompt.authenticator->dialog(), nullptr);
    AuthenticationDialog &dialog = prompt.dialog();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog.parentWidget(), &prompt.window);
    QStringList texts;
    // Looks through all labels, so the test depends on the wording and not on which label carries
    // it. The reason handed to authenticate() must appear inside the full sentence.
    for (QLabel *label : dialog.findChildren<QLabel *>()) texts << label->text();
    EXPECT_TRUE(texts.contains(u"Wenk Halvira wants to unlock “Plans”."_s)) << texts.join(u" / "_s).toStdString();
    EXPECT_EQ(dialog.passwordField()->echoMode(), QLineEdit::Password);
}

TEST(AuthenticationDialog, AWrongPasswordMayBeTriedAgain)
{
    Prompt prompt;
    prompt.type(u"wrong horse"_s);
    ASSERT_TRUE(waitUntil([&] { return !prompt.dialog().isChecking(); }, 5000));
    // Tests that there is no answer at all, not that the answer is no: the request is still open.
    EXPECT_FALSE(prompt.answer);
    // False is also the starting value; the message checked next shows that the check really ran.
    EXPECT_FALSE(prompt.fake.onMainThread);
    EXPECT_EQ(prompt.dialog().messageLabel()->text(), u"Authentication failure"_s);
    EXPECT_TRUE(prompt.dialog().passwordField()->isEnabled());
    EXPECT_TRUE(prompt.dialog().passwordField()->text().isEmpty());

    // Turns null when the dialog is deleted, so its end can be watched without touching a dead
    // object.
    QPointer<AuthenticationDialog> dialog = &prompt.dialog();
    prompt.type(u"right horse"_s);
    ASSERT_TRUE(waitUntil([&] { return prompt.answer.has_value(); }, 5000));
    EXPECT_TRUE(*prompt.answer);
    EXPECT_EQ(prompt.fake.passwords, (QStringList{u"wrong horse"_s, u"right horse"_s}));
    // The answer may arrive before the dialog is deleted, so this waits separately.
    EXPECT_TRUE(waitUntil([&] { return !dialog; }, 2000)); // closed and gone
}

TEST(AuthenticationDialog, CancelAndFailureToStartAnswerNo)
{
    {
        Prompt prompt;
        prompt.dialog().cancelButton()->click();
        // No waiting here: the answer must be there as soon as the click returns.
        ASSERT_TRUE(prompt.answer.has_value());
        EXPECT_FALSE(*prompt.answer);
        EXPECT_TRUE(prompt.fake.passwords.isEmpty());
    }
    {
        Prompt prompt;
        QTest::keyClick(prompt.dialog().passwordField(), Qt::Key_Escape);
        ASSERT_TRUE(prompt.answer.has_value());
        EXPECT_FALSE(*prompt.answer);
    }
    {
        Prompt prompt;
        // Even the right password must end in a no if the check cannot start, and unlike a wrong
        // one it ends the request.
        prompt.fake.starts = false;
        prompt.type(u"right horse"_s);
        ASSERT_TRUE(waitUntil([&] { return prompt.answer.has_value(); }, 5000));
        EXPECT_FALSE(*prompt.answer);
    }
    {
        // No check can run at all: no dialog, a no at once.
        Prompt prompt(std::nullopt, false);
        EXPECT_EQ(prompt.authenticator->dialog(), nullptr);
        ASSERT_TRUE(prompt.answer.has_value());
        EXPECT_FALSE(*prompt.answer);
    }
    {
        // The window goes away under the prompt: that is a no, said once.
        int answers = 0;
        // Held by pointer so that the window can be destroyed while the authenticator lives on.
        auto window = std::make_unique<QWidget>();
        window->show();
        PasswordAuthenticator authenticator({[&] { return window.get(); }, {}, FakeCheck().check(), [] { return true; }});
        authenticator.authenticate(u"lock “Plans”"_s, [&](bool ok) {
            EXPECT_FALSE(ok);
            ++answers;
        });
        // Destroying the window must bring the answer before this line returns; the counter would
        // show a second one.
        window.reset();
        EXPECT_EQ(answers, 1);
    }
}

TEST(AuthenticationDialog, Screenshots)
{
    for (const Theme &theme : {Theme::paper(), Theme::graphite()}) {
        Prompt prompt(theme);
        // A failed try first, so that the picture includes the error message.
        prompt.type(u"wrong horse"_s);
        ASSERT_TRUE(waitUntil([&] { return !prompt.dialog().isChecking(); }, 5000));
        prompt.dialog().passwordField()->setText(u"secret"_s);
        // The message can change the room the dialog needs, so it is sized again before the
        // picture is taken.
        prompt.dialog().adjustSize();
        const QImage image = prompt.dialog().grab().toImage();
        // The background follows the window's theme.
        EXPECT_EQ(image.pixelColor(4, image.height() / 2).lightness() < 128, theme.isDark);
        image.save(screenshotFolder() + u"/lock-authentication-"_s + (theme.isDark ? u"dark"_s : u"light"_s) +
                   u".png"_s);
    }
}

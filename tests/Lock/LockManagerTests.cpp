#include "Lock/LockManager.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

TEST(LockManager, RecognisesLockedTexts)
{
    struct Case {
        QString text;
        bool locked;
    };
    const Case cases[] = {
        {u"🔒 Plans\nwenk-locked:v1:AAAA\n"_s, true},
        {u"🔒 Plans\nplavo-locked:v1:AAAA\n"_s, true},
        {u"🔒wenk-locked:v1:"_s, true},             // the symbol alone starts it
        {u"🔒 Plans\nwenk-locked:v2:AAAA\n"_s, false}, // no known prefix: an ordinary note
        {u"Plans\nwenk-locked:v1:AAAA\n"_s, false},   // a prefix without the symbol
        {u" 🔒 Plans\nwenk-locked:v1:AAAA\n"_s, false},
        {u"🔓 Plans\nwenk-locked:v1:AAAA\n"_s, false},
        {u""_s, false},
    };
    for (const Case &c : cases) EXPECT_EQ(LockManager::isLockedText(c.text), c.locked) << qPrintable(c.text);
}

TEST(LockManager, TitleIsTheFirstLineWithoutItsFirstCharacter)
{
    struct Case {
        QString text;
        QString title;
    };
    const Case cases[] = {
        {u"🔒 Plans\nwenk-locked:v1:AAAA\n"_s, u"Plans"_s},
        {u"🔒   Plans  \nwenk-locked:v1:AAAA\n"_s, u"Plans"_s},
        {u"\n\n🔒 Plans\nwenk-locked:v1:AAAA\n"_s, u"Plans"_s},        // leading empty lines
        {u"🔒\u00a0\tTwo  words\u2003\nx"_s, u"Two  words"_s},          // Unicode spaces and tabs
        {u"🔒\ufe0f Plans\n"_s, u"Plans"_s},                           // one user-perceived character
        {u"Xylophone"_s, u"ylophone"_s},                               // whatever the first character is
        {u"🔒 Plans\r\nwenk-locked:v1:AAAA\r\n"_s, u"Plans"_s},        // CR LF ends the line too
        {u"🔒 Plans\u2028more\nx"_s, u"Plans\u2028more"_s},            // only line feeds split
        {u"🔒 \nwenk-locked:v1:AAAA\n"_s, u"Locked Note"_s},
        {u"🔒"_s, u"Locked Note"_s},
        {u"x\nsecond"_s, u"Locked Note"_s},
        {u"\n\n"_s, u"Locked Note"_s},
        {u""_s, u"Locked Note"_s},
    };
    for (const Case &c : cases) EXPECT_EQ(LockManager::lockedTitle(c.text), c.title) << qPrintable(c.text);
}

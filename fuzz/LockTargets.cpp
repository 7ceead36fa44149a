// The entry for locked note texts.
#include "FuzzTargets.h"

#include "Lock/LockedBox.h"

using namespace Qt::StringLiterals;

namespace wenk::fuzz {

void locked(QByteArrayView data)
{
    static const QByteArray key(LockedBox::keySize, '\x5a');
    const QString input = text(data);
    // Any text opens to a body or fails as a lock error, nothing else.
    try {
        (void)LockedBox::open(key, input);
    } catch (const LockError &) {
    }
    // Any body, under any title, comes back byte for byte.
    const QString title = input.left(input.indexOf(u'\n') < 0 ? 16 : input.indexOf(u'\n'));
    const QString sealed = LockedBox::seal(key, input, title);
    check(sealed.startsWith(u"🔒 "_s) && sealed.endsWith(u'\n') && sealed.count(u'\n') == 2,
          "a locked text is a title line and a sealed line");
    check(LockedBox::open(key, sealed) == input, "a sealed body opens to itself");
}

} // namespace wenk::fuzz

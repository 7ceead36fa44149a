/*
 * Gives the note list its one-key commands and the two-step ones that begin with g. handle()
 * either sends a command at once or, after g, raises m_pending, shows the hint and starts a timer;
 * the next key is then looked up among the go keys and the digits. cancelPrefix() is the common
 * way out of the prefix, for the second key, a key that does not qualify and the timer alike.
 */
#include "Menus/ListKeys.h"

#include "Events/AppEvents.h"
#include "Platform/Platform.h"
#include "Platform/WindowClock.h"

#include <QKeyEvent>

using namespace Qt::StringLiterals;

namespace wenk {

const QList<ListKeys::Row> &ListKeys::singleKeys()
{
    static const QList<Row> rows{
        {u'j', u"Next note"_s, u"next"_s},
        {u'k', u"Previous note"_s, u"prev"_s},
        {u'o', u"Open note (into the editor)"_s, u"focusEditor"_s},
        {u'c', u"New note"_s, u"new"_s},
        {u'/', u"Search"_s, u"search"_s},
        {u's', u"Pin / unpin"_s, u"pin"_s},
        {u'e', u"Archive"_s, u"archive"_s},
        {u'#', u"Move to Trash"_s, u"trash"_s},
        {u'u', u"Up to the enclosing folder"_s, u"upFolder"_s},
        {u'r', u"New reminder"_s, u"quickReminder"_s},
        {u'?', u"Keyboard shortcuts"_s, u"showShortcuts"_s},
    };
    return rows;
}

const QList<ListKeys::Row> &ListKeys::goKeys()
{
    static const QList<Row> rows{
        {u't', u"Todo"_s, u"go:todo"_s},       {u'n', u"Notes"_s, u"go:notes"_s},
        {u'r', u"Recent"_s, u"go:recent"_s},   {u'i', u"Inbox"_s, u"goInbox"_s},
        {u'h', u"Home folder"_s, u"goHome"_s}, {u'a', u"Archive"_s, u"go:archive"_s},
        {u'd', u"Trash"_s, u"go:trash"_s},
    };
    return rows;
}

QString ListKeys::hint()
{
    QStringList parts;
    for (const Row &row : goKeys()) parts.append(row.key + u' ' + row.label);
    parts.append(u"1–9 Favorites"_s);
    return u"g →  "_s + parts.join(u"  ·  "_s);
}

ListKeys::ListKeys(AppEvents &events, WindowClock &clock)
    : m_events(events)
    , m_clock(clock)
{
}

ListKeys::~ListKeys()
{
    if (m_timeout) m_clock.cancel(m_timeout);
}

void ListKeys::cancelPrefix()
{
    if (m_timeout) m_clock.cancel(std::exchange(m_timeout, 0));
    // The empty keyHint goes out only if a prefix was pending, so handle() can call this for every
    // key it declines without emitting anything.
    if (!std::exchange(m_pending, false)) return;
    Q_EMIT m_events.keyHint(QVariant());
}

bool ListKeys::handle(const KeyDown &key)
{
    const QKeyEvent &event = *key.event;
    // Shift alone is allowed: "#" and "?" need it.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        cancelPrefix();
        return false;
    }
    if (event.isAutoRepeat() || isTextInput(key.target) || event.text().size() != 1) {
        cancelPrefix();
        return false;
    }
    const QChar typed = event.text().front();

    if (m_pending) {
        // Done before the command is sent, so nothing the command sets off finds a prefix still
        // pending.
        cancelPrefix();
        if (event.key() == Qt::Key_Escape) return true;
        const QChar lower = typed.toLower();
        for (const Row &row : goKeys()) {
            if (row.key == lower) {
                sendCommand(row.command, m_events);
                return true;
            }
        }
        if (typed >= u'1' && typed <= u'9') {
            // The command counts favorites from 0: the key 1 sends favoriteIndex:0 and 9 sends
            // favoriteIndex:8.
            sendCommand(u"favoriteIndex:%1"_s.arg(typed.digitValue() - 1), m_events);
            return true;
        }
        // The second key is always the prefix's.
        Platform::beep();
        return true;
    }

    if (typed == u'g') {
        m_pending = true;
        Q_EMIT m_events.keyHint(hint());
        m_timeout = m_clock.schedule(prefixTimeoutMs, [this] {
            // The timer has fired, so its id is cleared first and cancelPrefix() does not try to
            // cancel it.
            m_timeout = 0;
            cancelPrefix();
        });
        return true;
    }
    for (const Row &row : singleKeys()) {
        if (row.key == typed) {
            sendCommand(row.command, m_events);
            return true;
        }
    }
    return false;
}

} // namespace wenk

/*
 * Holds what the alarm panel shows and signals only real changes. Each setter returns early on an
 * equal value and stores a new one before emitting, so slots already read it through the getters.
 */
#include "Reminders/NotchModel.h"

namespace wenk {

NotchModel::NotchModel(QObject *parent) : QObject(parent) {}

void NotchModel::setItems(const QList<DueReminder> &items)
{
    if (items == m_items) return;
    m_items = items;
    Q_EMIT itemsChanged();
}

void NotchModel::setState(State state)
{
    if (state == m_state) return;
    m_state = state;
    Q_EMIT stateChanged();
}

void NotchModel::setRinging(bool ringing)
{
    if (ringing == m_ringing) return;
    m_ringing = ringing;
    Q_EMIT ringingChanged();
}

void NotchModel::setHovering(bool hovering)
{
    if (hovering == m_hovering) return;
    m_hovering = hovering;
    Q_EMIT hoveringChanged();
}

} // namespace wenk

#pragma once

#include "Reminders/NotchGeometry.h"
#include "Reminders/DueReminder.h"
#include "Reminders/ReminderAction.h"

#include <QList>
#include <QObject>

namespace wenk {

// What the alarm panel shows: the due reminders in the order they came, the
// state of the shape, whether it rings and whether the pointer is on it.
class NotchModel : public QObject {
    Q_OBJECT
public:
    using State = NotchState;

    explicit NotchModel(QObject *parent = nullptr);

    const QList<DueReminder> &items() const { return m_items; }
    void setItems(const QList<DueReminder> &items);
    State state() const { return m_state; }
    void setState(State state);
    bool ringing() const { return m_ringing; }
    void setRinging(bool ringing);
    bool hovering() const { return m_hovering; }
    void setHovering(bool hovering);
    const NotchGeometry &geometry() const { return m_geometry; }
    void setGeometry(const NotchGeometry &geometry) { m_geometry = geometry; }

Q_SIGNALS:
    void itemsChanged();
    void stateChanged();
    void ringingChanged();
    void hoveringChanged();

private:
    QList<DueReminder> m_items;
    State m_state = State::Hidden;
    bool m_ringing = false;
    bool m_hovering = false;
    NotchGeometry m_geometry;
};

} // namespace wenk

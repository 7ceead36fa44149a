/*
 * Connects the alarm panel to the running app: the scheduler passes due reminders to the panel and
 * gets back whether it took them, and each change of the store restarts the panel's debounced
 * prune.
 */
#include "Reminders/AlarmLaunch.h"

#include "Platform/Defaults.h"
#include "Reminders/NotchAlarm.h"
#include "Reminders/ReminderScheduler.h"
#include "Store/NoteStore.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// The ids passed in start with "test-", which the prune keeps without asking the scheduler, so a
// change of the notes leaves the samples listed.
DueReminder sample(const QString &id, const QString &key, const QString &text, const QString &title)
{
    return DueReminder{id, QUuid::createUuid(), key, text, title, QDateTime::currentDateTime()};
}

} // namespace

void installAlarmPanel(NoteStore &store)
{
    ReminderScheduler::shared().setPresenter([](const QList<DueReminder> &reminders) {
        return NotchAlarm::shared().present(reminders);
    });
    QObject::connect(&store, &NoteStore::notesChanged, &NotchAlarm::shared(), &NotchAlarm::notesChanged);

    if (Defaults::standard().object(u"WenkTestNotch"_s).toBool()) {
        QTimer::singleShot(2000, &NotchAlarm::shared(), [] {
            NotchAlarm::shared().present({
                sample(u"test-1"_s, u"a"_s, u"Llamar al fontanero"_s, u"Casa"_s),
                sample(u"test-2"_s, u"b"_s, u"Pagar seguro del coche"_s, u"Papeles"_s),
            });
        });
    }
}

} // namespace wenk

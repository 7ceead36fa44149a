#pragma once

namespace wenk {

class NoteStore;

// Makes the alarm panel the reminder scheduler's presenter (before the
// scheduler starts), lets it drop finished rows when the notes change, and,
// when the preference "WenkTestNotch" is true, shows two sample reminders two
// seconds after launch.
void installAlarmPanel(NoteStore &store);

} // namespace wenk

#pragma once

#include <QString>

#include <array>
#include <optional>

namespace wenk {

// What a ringing reminder's buttons do. The raw values are the notification
// actions' identifiers, the titles their labels.
enum class ReminderAction { complete, snooze10, snooze15, snooze60, tomorrow, open };

namespace ReminderActions {

inline constexpr std::array<ReminderAction, 6> all = {ReminderAction::complete, ReminderAction::snooze10,
                                                       ReminderAction::snooze15, ReminderAction::snooze60,
                                                       ReminderAction::tomorrow, ReminderAction::open};
QString rawValue(ReminderAction action);
QString title(ReminderAction action);
std::optional<ReminderAction> fromRaw(const QString &raw);
// How far a snooze moves the reminder; none for the other actions.
std::optional<int> snoozeSeconds(ReminderAction action);

} // namespace ReminderActions
} // namespace wenk

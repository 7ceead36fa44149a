#pragma once

namespace wenk {

// Whether the application's latest input event was a key press (a click
// makes it false), for the sidebar's keyboard highlight. Starts watching on
// first use.
namespace SidebarKeys {

bool lastInputWasKey();

} // namespace SidebarKeys

} // namespace wenk

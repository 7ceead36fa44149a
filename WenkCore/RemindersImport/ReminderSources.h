#pragma once

#include "Platform/IcsFolderSource.h"
#include "Platform/ReminderSource.h"

#include <functional>
#include <memory>

// Which source an import reads: the desktop's task lists when the program
// installed their source and the service is there, else a folder of .ics
// files. The desktop's source lives outside the core (it brings GLib): the
// program hands in how to make it.
namespace wenk::ReminderSources {

using Factory = std::function<std::shared_ptr<ReminderSource>()>;

// Set once by the program, before any import.
void setDesktop(Factory factory);

// The desktop's source when one is installed and not denied, else the
// folder source over `defaults` asking with `chooseFolder`.
std::shared_ptr<ReminderSource> preferred(Defaults &defaults, IcsFolderSource::ChooseFolder chooseFolder);

} // namespace wenk::ReminderSources

#include "RemindersImport/ReminderSources.h"

#include <QMutex>

namespace wenk::ReminderSources {

namespace {

QMutex lock;
Factory desktop;

} // namespace

void setDesktop(Factory factory)
{
    QMutexLocker locker(&lock);
    desktop = std::move(factory);
}

std::shared_ptr<ReminderSource> preferred(Defaults &defaults, IcsFolderSource::ChooseFolder chooseFolder)
{
    Factory make;
    {
        QMutexLocker locker(&lock);
        make = desktop;
    }
    if (make)
        if (auto source = make(); source && source->access() != ReminderSource::Access::denied) return source;
    return std::make_shared<IcsFolderSource>(defaults, std::move(chooseFolder));
}

} // namespace wenk::ReminderSources

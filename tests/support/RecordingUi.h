#pragma once

#include "Platform/Platform.h"

#include <QString>
#include <QStringList>

namespace wenk::test {

// Stands in for the application's beep and error presentation while it
// lives, and remembers what was shown.
class RecordingUi : public Platform::Ui {
public:
    RecordingUi() { Platform::setUi(this); }
    ~RecordingUi() override { Platform::setUi(nullptr); }
    RecordingUi(const RecordingUi &) = delete;
    RecordingUi &operator=(const RecordingUi &) = delete;

    void beep() override { ++beeps; }
    void alert(const QString &message, const QString &) override { alerts.append(message); }
    void presentError(const Error &error) override { errors.append(error.description()); }
    void activate() override {}

    int beeps = 0;
    QStringList errors;
    QStringList alerts;
};

} // namespace wenk::test

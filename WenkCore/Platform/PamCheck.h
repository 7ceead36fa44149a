#pragma once

#include <QString>
#include <QStringList>

// Asking PAM whether a password is the user's own.
namespace wenk::PamCheck {

struct Result {
    bool started = false;  // PAM could run the service's policy at all
    bool accepted = false; // the policy accepted the password
    QStringList messages;  // what PAM's modules said, to show the user
};

// Checks `password` for `user` against the policy of `service` (PAM's
// "other" policy when the system has no file for it). `configFolder`, when
// given, holds the service files in place of the system's. Blocks while PAM
// works (a failed attempt may wait seconds): never on the main thread.
Result check(const QString &service, const QString &user, const QString &password,
             const QString &configFolder = {});

// Whether PAM can start a conversation for `service` at all; quick, and
// safe on the main thread.
bool canStart(const QString &service, const QString &user, const QString &configFolder = {});

// The login name of the user running the program.
QString currentUser();

} // namespace wenk::PamCheck

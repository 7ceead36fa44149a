#pragma once

#include <QString>

#include <functional>

namespace wenk {

// Asks whoever sits at the computer to prove they are its user before a note
// is locked, opened or freed of its lock. The answer comes later, on the main
// thread: true only when they proved it; a refusal or a cancel is false. When
// no check can be made at all the user hears a beep and the answer is false.
class Authenticator {
public:
    virtual ~Authenticator() = default;
    // `reason` completes "Wenk Halvira wants to …", as in "unlock “Plans”".
    virtual void authenticate(const QString &reason, std::function<void(bool)> then) = 0;
};

} // namespace wenk

/*
 * Runs a password through PAM, whose library is loaded on first use. check() starts a PAM handle
 * with converse() as its callback; during pam_authenticate the modules' prompts arrive there and
 * are answered from a Conversation, which also gathers their messages. The status then becomes the
 * Result, and the handle is ended before the Conversation goes away. canStart() goes through the
 * start and end alone, without authenticating.
 */
#include "Platform/PamCheck.h"

#include "Platform/LazyLibrary.h"

#include <security/pam_appl.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace wenk::PamCheck {

namespace {

// Opened when a password is first checked.
#define WENK_PAM(F) F(pam_start_confdir) F(pam_authenticate) F(pam_end) F(pam_strerror)
// Members and bindings both come from the WENK_PAM list, so a further PAM function is added there.
struct Pam {
    WENK_PAM(WENK_LIBRARY_FUNCTION)
};

const Pam *pamLibrary()
{
    return LazyLibrary::shared<Pam>(u"pam"_s, 0, [](LazyLibrary &l, Pam &a) { WENK_PAM(WENK_BIND_FUNCTION) });
}

// Reaches converse() as PAM's data pointer, so it has to outlive the handle.
struct Conversation {
    QByteArray user;
    QByteArray password;
    QStringList messages;
};

// PAM releases replies with free(), hence malloc. The extra byte takes in the terminating zero
// that QByteArray keeps behind its data.
char *copied(const QByteArray &text)
{
    char *copy = static_cast<char *>(std::malloc(size_t(text.size()) + 1));
    if (copy) std::memcpy(copy, text.constData(), size_t(text.size()) + 1);
    return copy;
}

int converse(int count, const pam_message **messages, pam_response **responses, void *data)
{
    auto *conversation = static_cast<Conversation *>(data);
    if (count <= 0) return PAM_CONV_ERR;
    // Zeroed, so entries for messages that need no answer keep a null reply. On success the array
    // and its strings pass to PAM.
    auto *replies = static_cast<pam_response *>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!replies) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const pam_message *message = messages[i];
        switch (message->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            replies[i].resp = copied(conversation->password);
            break;
        case PAM_PROMPT_ECHO_ON:
            replies[i].resp = copied(conversation->user);
            break;
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            if (message->msg && *message->msg) conversation->messages.append(QString::fromUtf8(message->msg));
            break;
        default:
            // On an error PAM does not take the replies over, so they are wiped and freed here. If
            // the third message has an unknown style, i is 2 and replies 0 and 1 are cleared.
            for (int j = 0; j < i; ++j) {
                if (replies[j].resp) {
                    explicit_bzero(replies[j].resp, std::strlen(replies[j].resp));
                    std::free(replies[j].resp);
                }
            }
            std::free(replies);
            return PAM_CONV_ERR;
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

} // namespace

Result check(const QString &service, const QString &user, const QString &password, const QString &configFolder)
{
    Result result;
    const Pam *pam = pamLibrary();
    if (!pam) {
        result.messages.append(u"Passwords can’t be checked: the system’s PAM library is missing."_s);
        return result;
    }
    Conversation conversation{user.toUtf8(), password.toUtf8(), {}};
    const pam_conv conv{&converse, &conversation};
    pam_handle_t *handle = nullptr;
    const QByteArray serviceName = service.toUtf8();
    const QByteArray folder = configFolder.toLocal8Bit();
    const int started = pam->pam_start_confdir(serviceName.constData(), conversation.user.constData(), &conv,
                                               configFolder.isEmpty() ? nullptr : folder.constData(), &handle);
    // No handle may exist after a failed start, hence the test before pam_end. The result keeps
    // `started` false and carries no messages.
    if (started != PAM_SUCCESS) {
        explicit_bzero(conversation.password.data(), size_t(conversation.password.size()));
        if (handle) pam->pam_end(handle, started);
        return result;
    }
    const int status = pam->pam_authenticate(handle, 0);
    // A policy that can't be read or run is no answer about the password.
    result.started = status != PAM_ABORT && status != PAM_BUF_ERR;
    result.accepted = status == PAM_SUCCESS;
    result.messages = conversation.messages;
    // Modules may refuse without a word; PAM's own text for the status then stands in. It is
    // fetched before pam_end, which ends the handle it needs.
    if (!result.accepted && result.messages.isEmpty())
        result.messages.append(QString::fromUtf8(pam->pam_strerror(handle, status)));
    pam->pam_end(handle, status);
    // Wiped after pam_end, because converse() can read the password while the handle lives.
    explicit_bzero(conversation.password.data(), size_t(conversation.password.size()));
    return result;
}

bool canStart(const QString &service, const QString &user, const QString &configFolder)
{
    const Pam *pam = pamLibrary();
    if (!pam) return false;
    Conversation conversation{user.toUtf8(), {}, {}};
    const pam_conv conv{&converse, &conversation};
    pam_handle_t *handle = nullptr;
    const QByteArray folder = configFolder.toLocal8Bit();
    const int started = pam->pam_start_confdir(service.toUtf8().constData(), conversation.user.constData(), &conv,
                                               configFolder.isEmpty() ? nullptr : folder.constData(), &handle);
    // The handle is released whether or not the start succeeded; the answer rests on the start's
    // status alone.
    if (handle) pam->pam_end(handle, started);
    return started == PAM_SUCCESS;
}

QString currentUser()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    // A return of 0 with `found` null means the user id has no entry; that case, like an error,
    // falls back to USER. The name points into `buffer`, so it is copied into the QString before
    // returning.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace wenk::PamCheck

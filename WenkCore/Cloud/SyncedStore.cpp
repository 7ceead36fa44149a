/*
 * Opens the database on demand through the supplied function, keeps it once open, and turns a
 * failure into a notice that is signalled only when its text changes.
 */
#include "Cloud/SyncedStore.h"

#include "Database/LocalStore.h"

#include <cstdio>

namespace wenk {

using namespace Qt::StringLiterals;

SyncedStore::SyncedStore(Opener opener, QObject *parent) : QObject(parent), m_opener(std::move(opener)) {}

std::shared_ptr<LocalStore> SyncedStore::store()
{
    if (m_store) return m_store;
    QString reason;
    try {
        m_store = m_opener();
    } catch (const Error &error) {
        reason = error.description();
    } catch (const std::exception &error) {
        reason = QString::fromUtf8(error.what());
    }
    const QString notice = m_store ? QString() : u"Couldn’t open the synced library: "_s + reason;
    if (notice != m_notice) {
        // Callers ask at every lookup: one line per new reason, not per attempt.
        if (!m_store) std::printf("[WenkSync] couldn't open the synced library: %s\n", reason.toUtf8().constData());
        // Stored before the signal, so a slot that reads notice() gets the new text. Success after
        // a failure also comes here, with an empty notice.
        m_notice = notice;
        Q_EMIT noticeChanged();
    }
    return m_store;
}

} // namespace wenk

/*
 * Sorts a failed request's code into one of a few SyncError kinds, dropping the description unless
 * no kind fits.
 */
#include "Sync/ServerCodes.h"

using namespace Qt::StringLiterals;

namespace wenk {

SyncError syncErrorForCode(int code, const QString &description)
{
    using Kind = SyncError::Kind;
    switch (code) {
    case 3: case 4: case 6: case 7: case 20: case 23: case 34: return SyncError::of(Kind::NetworkUnavailable);
    case 9: case 10: case 36: return SyncError::of(Kind::NotAuthenticated);
    case 11: return SyncError::of(Kind::UnknownItem);
    case 25: return SyncError::of(Kind::QuotaExceeded);
    case 26: case 28: return SyncError::of(Kind::ZoneNotFound);
    // Code 0 has no case and would also become an error, "Sync server error 0: ...", so call this
    // only for a failed request.
    default: return SyncError::other(u"Sync server error "_s + QString::number(code) + u": "_s + description);
    }
}

} // namespace wenk

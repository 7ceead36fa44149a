// Entries for what the sync side decodes: records in their keyed form with
// the loopback server's change tokens, and the server metadata of a row.
#include "FuzzTargets.h"

#include "Sync/LoopbackServer.h"
#include "Sync/SyncRecord.h"

namespace wenk::fuzz {

void syncRecords(QByteArrayView data)
{
    const QByteArray bytes = data.toByteArray();
    try {
        // A record read is written as it was read (NaN compares unequal to
        // itself, so the written forms are compared).
        const SyncRecord record = SyncCoding::recordFromBytes(bytes);
        const QByteArray written = SyncCoding::recordBytes(record);
        check(SyncCoding::recordBytes(SyncCoding::recordFromBytes(written)) == written,
              "a record read reads back from what is written of it");
    } catch (const SyncCodingError &) {
        // Refused: what an input that is no record must get.
    }
    if (const auto token = LoopbackTransport::Token::decode(bytes))
        check(LoopbackTransport::Token::decode(token->encoded()) == token, "a token read reads back from its bytes");
}

void syncMetadata(QByteArrayView data)
{
    const auto metadata = SyncRecordMetadata::decode(data.toByteArray());
    if (!metadata) return;
    const auto written = metadata->encoded();
    check(written.has_value(), "metadata read can be written");
    check(SyncRecordMetadata::decode(written) == metadata, "metadata read reads back from what is written of it");
}

} // namespace wenk::fuzz

// Entries for what the sync server reads from the network: HTTP requests
// and the JSON bodies of the record service.
#include "FuzzTargets.h"

#include "Records/HttpMessage.h"
#include "Records/RecordWire.h"

#include <QJsonDocument>

namespace wenk::fuzz {

void httpRequest(QByteArrayView data)
{
    // Read whole and read in two pieces, a request comes out the same.
    HttpRequestReader whole, split;
    const auto status = whole.feed(data);
    // The first byte picks the cut and is still part of the request. "G" is 71, so 20 bytes are
    // cut at 71 % 21 = 8. Cuts at 0 and at the very end are possible, and the unsigned cast keeps
    // bytes above 127 from giving a negative position.
    const qsizetype cut = data.isEmpty() ? 0 : qsizetype(static_cast<unsigned char>(data[0])) % (data.size() + 1);
    auto splitStatus = split.feed(data.first(cut));
    // The rest is fed only when the first piece was not enough; a reader that is already done or
    // has failed keeps its first answer, which must then match that of the whole.
    if (splitStatus == HttpRequestReader::Status::needMore) splitStatus = split.feed(data.sliced(cut));
    check(status == splitStatus, "a request read in pieces reads as a whole");
    if (status == HttpRequestReader::Status::failed) {
        check(whole.errorStatus() >= 400 && whole.errorStatus() < 600, "a refusal has an error status");
        return;
    }
    if (status != HttpRequestReader::Status::ready) return;
    // The requests are taken only once both readers are ready: the checks above have settled that
    // the two states are equal and that this is the one.
    const HttpRequest a = whole.take(), b = split.take();
    check(a.method == b.method && a.target == b.target && a.headers == b.headers && a.body == b.body,
          "a request read in pieces reads as a whole");
    check(a.headers.size() <= 64, "headers stay within their count");
    // Holds for any way a body is framed: the reader may drop bytes of the input but not add any.
    check(a.body.size() <= data.size(), "a body is no larger than its input");
}

void recordBodies(QByteArrayView data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data.toByteArray());
    // Bytes that are not a JSON object give an empty one here, so the readers below also meet
    // missing values.
    const QJsonObject object = document.object();
    // Whatever decodes encodes to what decodes to the same again.
    if (const auto saves = RecordWire::saves(object.value(QStringLiteral("saves")))) {
        // The same name reads and writes by its argument: the inner call writes the list out, the
        // outer one reads that back.
        const auto again = RecordWire::saves(RecordWire::saves(*saves));
        check(again.has_value() && again->size() == saves->size(), "saves read back from what is written of them");
        // The sizes were found equal just before, so the index is good for both lists. Record and
        // zone are what is compared of each save.
        for (qsizetype i = 0; again && i < saves->size(); ++i)
            check((*again)[i].record == (*saves)[i].record && (*again)[i].zone == (*saves)[i].zone,
                  "saves read back from what is written of them");
    }
    if (const auto deletions = RecordWire::deletions(object.value(QStringLiteral("deletes")))) {
        const auto again = RecordWire::deletions(RecordWire::deletions(*deletions));
        check(again.has_value() && again->size() == deletions->size(), "deletions read back");
    }
    if (const auto page = RecordWire::changesPage(object)) {
        const auto again = RecordWire::changesPage(RecordWire::changesPage(*page));
        check(again.has_value() && again->changes.size() == page->changes.size() && again->token == page->token,
              "a page reads back from what is written of it");
    }
    // The forms are tried independently on the same object, so one input may pass through several
    // of them.
    if (const auto result = RecordWire::modifyResult(object)) {
        const auto again = RecordWire::modifyResult(RecordWire::modifyResult(*result));
        check(again.has_value() && again->saved == result->saved && again->deleteProblems == result->deleteProblems,
              "a modify answer reads back from what is written of it");
    }
    // A record that is read once but refused after being written differs from the first as an
    // optional, and so is a finding.
    if (const auto record = ServerRecord::fromJson(object))
        check(ServerRecord::fromJson(record->toJson()) == record, "a record reads back from what is written of it");

    // The text readers straight from the bytes: they take only what Qt's
    // reader takes too, and what they take reads back the same.
    if (const auto request = RecordWire::modifyRequest(data)) {
        // A parse that fails leaves a document that is no object, so this also catches a reader
        // accepting malformed JSON.
        check(document.isObject(), "a modify request the reader takes is JSON to Qt too");
        const auto again = RecordWire::modifyRequest(
            RecordWire::modifyRequest(request->scope, request->policy, request->saves, request->deletions));
        // Of the saves only the number is compared here; the loop below compares their records one
        // by one and relies on that number.
        check(again.has_value() && again->scope == request->scope && again->policy == request->policy
                  && again->deletions == request->deletions && again->saves.size() == request->saves.size(),
              "a modify request reads back from what is written of it");
        for (qsizetype i = 0; again && i < request->saves.size(); ++i)
            check((*again).saves[i].record == request->saves[i].record, "a modify request reads back from what is written of it");
    }
    if (const auto page = RecordWire::changesPage(data)) {
        check(document.isObject(), "a page the reader takes is JSON to Qt too");
        // Goes through the byte reader again, unlike the page above, which is written and read as
        // a JSON object. The answer lives until the end of this statement, long enough for the
        // view to be read.
        const auto again = RecordWire::changesPage(QByteArrayView(RecordWire::changesAnswer(*page)));
        check(again.has_value() && again->changes.size() == page->changes.size() && again->token == page->token,
              "a page reads back from what is written of it");
    }
}

} // namespace wenk::fuzz

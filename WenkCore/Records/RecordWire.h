#pragma once

#include "Records/RecordRules.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The record service's requests and answers as JSON, the one form the sync
// server and its HTTP client share. Decoders take untrusted input: they
// give nothing for anything that is not the shape they expect.
namespace wenk::RecordWire {

QJsonObject zone(const ZoneId &zone);
std::optional<ZoneId> zone(const QJsonValue &json);
std::optional<QList<ZoneId>> zones(const QJsonValue &json);
QJsonArray zones(const QList<ZoneId> &zones);

QString scope(RecordScope scope);
std::optional<RecordScope> scope(const QJsonValue &json);
QString policy(SavePolicy policy);
std::optional<SavePolicy> policy(const QJsonValue &json);

QJsonObject problem(const RecordProblem &problem);
std::optional<RecordProblem> problem(const QJsonValue &json);

// A modify request's saves and deletions, and its answer.
QJsonArray saves(const QList<RecordSave> &saves);
std::optional<QList<RecordSave>> saves(const QJsonValue &json);
QJsonArray deletions(const QList<RecordDeletion> &deletions);
std::optional<QList<RecordDeletion>> deletions(const QJsonValue &json);
QJsonObject modifyResult(const ModifyResult &result);
std::optional<ModifyResult> modifyResult(const QJsonObject &json);

QJsonObject changesPage(const ChangesPage &page);
std::optional<ChangesPage> changesPage(const QJsonObject &json);

// The large bodies as compact JSON text, written without a QJsonObject
// tree: the same bytes QJsonDocument writes of the objects above.
QByteArray modifyRequest(RecordScope scope, SavePolicy policy, const QList<RecordSave> &saves,
                         const QList<RecordDeletion> &deletions);
QByteArray modifyAnswer(const ModifyResult &result);
QByteArray changesAnswer(const ChangesPage &page);

// The large bodies read from their text, without a QJsonObject tree: the
// same as the decoders above give for the same JSON ("policy", "saves" and
// "deletes" may be left out), nothing for any other shape.
struct ModifyRequest {
    RecordScope scope = RecordScope::Private;
    SavePolicy policy = SavePolicy::IfServerRecordUnchanged;
    QList<RecordSave> saves;
    QList<RecordDeletion> deletions;
};
std::optional<ModifyRequest> modifyRequest(QByteArrayView json);
std::optional<ChangesPage> changesPage(QByteArrayView json);

QJsonObject shareMetadata(const ShareMetadata &metadata);
std::optional<ShareMetadata> shareMetadata(const QJsonObject &json);

// A text field of at most `maxSize` characters.
std::optional<QString> text(const QJsonObject &object, const QString &key, qsizetype maxSize = 4096);

} // namespace wenk::RecordWire

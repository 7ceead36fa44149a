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

QJsonObject shareMetadata(const ShareMetadata &metadata);
std::optional<ShareMetadata> shareMetadata(const QJsonObject &json);

// A text field of at most `maxSize` characters.
std::optional<QString> text(const QJsonObject &object, const QString &key, qsizetype maxSize = 4096);

} // namespace wenk::RecordWire

/*
 * Converts a meeting history record to compact JSON bytes and parses such bytes back into a
 * record. toJson and fromJson use the same key names, with meeting settings stored as a nested
 * object that has its own pair of helpers. fromJson reports bad values through the JsonReader it
 * parses with. belongsToDraft checks whether a given turn matches the first turn stored in the
 * record.
 */
#include "session/MeetingHistoryRecord.h"

#include "base/Dates.h"
#include "base/Json.h"

#include <QJsonObject>

namespace {

// Parses the text under key as a UUID. Text that does not parse gives a null QUuid, which is
// reported through reader.fail under that key and is still returned.
QUuid uuid(const JsonReader &reader, const QString &key)
{
    const QUuid value = QUuid::fromString(reader.string(key));
    if (value.isNull())
        reader.fail(key, QStringLiteral("not a UUID"));
    return value;
}

// Languages are written as their raw string values so settingsFromJson can map them back. Each key
// here must match the one read there, for example isAudioRecordingEnabled is stored as
// "recordingEnabled".
QJsonObject settingsToJson(const MeetingSettings &settings)
{
    QJsonObject object;
    object.insert(QStringLiteral("sourceLanguage"), SourceLanguageOptions::rawValue(settings.sourceLanguage));
    object.insert(QStringLiteral("translationEnabled"), settings.isTranslationEnabled);
    object.insert(QStringLiteral("translationLanguage"), TranslationLanguageOptions::rawValue(settings.translationLanguage));
    object.insert(QStringLiteral("recordingEnabled"), settings.isAudioRecordingEnabled);
    object.insert(QStringLiteral("microphoneName"), settings.microphoneName);
    return object;
}

// Each language string must map back to a known option. An unknown value is reported through
// reader.fail under its own key.
MeetingSettings settingsFromJson(const JsonReader &reader)
{
    MeetingSettings settings;
    const std::optional<SourceLanguageOption> source =
        SourceLanguageOptions::fromRawValue(reader.string(QStringLiteral("sourceLanguage")));
    if (!source)
        reader.fail(QStringLiteral("sourceLanguage"), QStringLiteral("not a source language"));
    const std::optional<TranslationLanguageOption> target =
        TranslationLanguageOptions::fromRawValue(reader.string(QStringLiteral("translationLanguage")));
    if (!target)
        reader.fail(QStringLiteral("translationLanguage"), QStringLiteral("not a translation language"));
    settings.sourceLanguage = *source;
    settings.isTranslationEnabled = reader.boolean(QStringLiteral("translationEnabled"));
    settings.translationLanguage = *target;
    settings.isAudioRecordingEnabled = reader.boolean(QStringLiteral("recordingEnabled"));
    settings.microphoneName = reader.string(QStringLiteral("microphoneName"));
    return settings;
}

} // namespace

// A match needs both stored first-turn fields to be set, and returns false otherwise. Times are
// compared in whole seconds since the epoch, so a stored 12:00:05.250 matches a given
// 12:00:05.900, but not 12:00:06.000.
bool MeetingHistoryRecord::belongsToDraft(const QUuid &turnID, const QDateTime &turnTime) const
{
    return firstTurnID && firstTurnTime && *firstTurnID == turnID
           && firstTurnTime->toSecsSinceEpoch() == turnTime.toSecsSinceEpoch();
}

QByteArray MeetingHistoryRecord::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("conversationGeneration"), conversationGeneration.toString(QUuid::WithoutBraces));
    Json::putOptional(object, QStringLiteral("sessionId"), sessionID);
    Json::putOptional(object, QStringLiteral("sessionRevision"), sessionRevision);
    // Milliseconds are kept: the record's duration is counted from them, and a duration one
    // second off would make an unchanged meeting look changed.
    if (startedAt)
        object.insert(QStringLiteral("startedAt"), Dates::formatIso8601WithMilliseconds(*startedAt));
    if (endedAt)
        object.insert(QStringLiteral("endedAt"), Dates::formatIso8601WithMilliseconds(*endedAt));
    object.insert(QStringLiteral("source"), source);
    object.insert(QStringLiteral("focusMode"), focusMode);
    Json::putOptional(object, QStringLiteral("lastSavedSignature"), lastSavedSignature);
    Json::putOptional(object, QStringLiteral("lastCompletedSignature"), lastCompletedSignature);
    // Written only when set: an ordinary entry stays as it was.
    if (startUncertain)
        object.insert(QStringLiteral("startUncertain"), true);
    // Always written, even when it still holds its initial value.
    object.insert(QStringLiteral("nextUsageEventSequence"), nextUsageEventSequence);
    if (firstTurnID)
        object.insert(QStringLiteral("firstTurnId"), firstTurnID->toString(QUuid::WithoutBraces));
    if (firstTurnTime)
        object.insert(QStringLiteral("firstTurnAt"), Dates::formatIso8601WithMilliseconds(*firstTurnTime));
    Json::putOptional(object, QStringLiteral("accountId"), accountID);
    if (settings)
        object.insert(QStringLiteral("settings"), settingsToJson(*settings));
    return Json::toCompactBytes(object);
}

// Optional keys that are absent leave the matching fields empty, so an entry with only the
// required keys still loads.
MeetingHistoryRecord MeetingHistoryRecord::fromJson(const QByteArray &json)
{
    const JsonReader reader = JsonReader::parse(json);
    MeetingHistoryRecord record;
    record.conversationGeneration = uuid(reader, QStringLiteral("conversationGeneration"));
    record.sessionID = reader.optionalString(QStringLiteral("sessionId"));
    record.sessionRevision = reader.optionalInteger(QStringLiteral("sessionRevision"));
    record.startedAt = reader.optionalDate(QStringLiteral("startedAt"));
    record.endedAt = reader.optionalDate(QStringLiteral("endedAt"));
    record.source = reader.string(QStringLiteral("source"));
    record.focusMode = reader.boolean(QStringLiteral("focusMode"));
    record.lastSavedSignature = reader.optionalString(QStringLiteral("lastSavedSignature"));
    record.lastCompletedSignature = reader.optionalString(QStringLiteral("lastCompletedSignature"));
    // A missing key, which is the usual case because toJson writes this flag only when it is set,
    // reads back as false.
    record.startUncertain = reader.optionalBoolean(QStringLiteral("startUncertain")).value_or(false);
    // If the key is absent, the field keeps its default-constructed value. A stored value is
    // narrowed from qint64 to int.
    if (const std::optional<qint64> sequence = reader.optionalInteger(QStringLiteral("nextUsageEventSequence")))
        record.nextUsageEventSequence = int(*sequence);
    // Parsed only when the key is present, so a missing ID stays empty instead of being reported
    // as not a UUID.
    if (reader.has(QStringLiteral("firstTurnId")))
        record.firstTurnID = uuid(reader, QStringLiteral("firstTurnId"));
    record.firstTurnTime = reader.optionalDate(QStringLiteral("firstTurnAt"));
    record.accountID = reader.optionalString(QStringLiteral("accountId"));
    // The nested object gets its own reader, so failures inside it are reported under the settings
    // keys.
    if (const std::optional<JsonReader> settings = reader.optionalObject(QStringLiteral("settings")))
        record.settings = settingsFromJson(*settings);
    return record;
}

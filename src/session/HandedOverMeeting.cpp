/*
 * Converts a handed-over meeting to JSON and back for storage: the history record, the final
 * snapshot, an optional account id and any usage events still to be reported. snapshotToJson and
 * snapshotFromJson use the same keys. The record is embedded as a nested object, not a string:
 * toJson parses the record's own serialized bytes, and fromJson re-serializes that object
 * compactly and passes it to the record's own parser.
 */
#include "session/HandedOverMeeting.h"

#include "base/Dates.h"
#include "base/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QJsonObject snapshotToJson(const MeetingSessionHistorySnapshot &snapshot)
{
    QJsonObject object;
    Json::putOptional(object, QStringLiteral("title"), snapshot.title);
    // Milliseconds are kept, as in the record: the snapshot is sent again exactly as it was taken.
    object.insert(QStringLiteral("startedAt"), Dates::formatIso8601WithMilliseconds(snapshot.startedAt));
    // endedAt is written only when set, which matches the optionalDate read in snapshotFromJson.
    if (snapshot.endedAt)
        object.insert(QStringLiteral("endedAt"), Dates::formatIso8601WithMilliseconds(*snapshot.endedAt));
    Json::putOptional(object, QStringLiteral("durationSeconds"), snapshot.durationSeconds);
    // Status goes out as its raw text, which is the form fromRawValue turns back into a status.
    object.insert(QStringLiteral("status"), MeetingSessionHistoryStatusValue::rawValue(snapshot.status));
    object.insert(QStringLiteral("inputLanguage"), snapshot.inputLanguage);
    Json::putOptional(object, QStringLiteral("translationLanguage"), snapshot.translationLanguage);
    object.insert(QStringLiteral("translationEnabled"), snapshot.translationEnabled);
    object.insert(QStringLiteral("recordingEnabled"), snapshot.recordingEnabled);
    Json::putOptional(object, QStringLiteral("microphoneLabel"), snapshot.microphoneLabel);
    // Both block lists are written even when empty, because snapshotFromJson reads them with
    // reader.array and not with the optionalArray used for usage events.
    QJsonArray transcript;
    for (const MeetingSessionTranscriptBlock &block : snapshot.transcriptBlocks)
        transcript.append(block.toJson());
    object.insert(QStringLiteral("transcriptBlocks"), transcript);
    QJsonArray translation;
    for (const MeetingSessionTranslationBlock &block : snapshot.translationBlocks)
        translation.append(block.toJson());
    object.insert(QStringLiteral("translationBlocks"), translation);
    Json::putOptional(object, QStringLiteral("summaryText"), snapshot.summaryText);
    Json::putOptional(object, QStringLiteral("protocolText"), snapshot.protocolText);
    Json::putOptional(object, QStringLiteral("suggestedAnswerText"), snapshot.suggestedAnswerText);
    // Session params serialize themselves, and snapshotFromJson hands this value back to their
    // fromJson with its path.
    object.insert(QStringLiteral("sessionParams"), snapshot.sessionParams.toJson());
    return object;
}

MeetingSessionHistorySnapshot snapshotFromJson(const JsonReader &reader)
{
    using namespace MeetingSessionHistoryDecoding;
    MeetingSessionHistorySnapshot snapshot;
    snapshot.title = reader.optionalString(QStringLiteral("title"));
    snapshot.startedAt = reader.date(QStringLiteral("startedAt"));
    snapshot.endedAt = reader.optionalDate(QStringLiteral("endedAt"));
    snapshot.durationSeconds = reader.optionalInteger(QStringLiteral("durationSeconds"));
    // A status text that fromRawValue does not know goes to reader.fail under the status key.
    const std::optional<MeetingSessionHistoryStatus> status =
        MeetingSessionHistoryStatusValue::fromRawValue(reader.string(QStringLiteral("status")));
    if (!status)
        reader.fail(QStringLiteral("status"), QStringLiteral("not a meeting status"));
    snapshot.status = *status;
    snapshot.inputLanguage = reader.string(QStringLiteral("inputLanguage"));
    snapshot.translationLanguage = reader.optionalString(QStringLiteral("translationLanguage"));
    snapshot.translationEnabled = reader.boolean(QStringLiteral("translationEnabled"));
    snapshot.recordingEnabled = reader.boolean(QStringLiteral("recordingEnabled"));
    snapshot.microphoneLabel = reader.optionalString(QStringLiteral("microphoneLabel"));
    // list gets the array, its path and the element type's fromJson, so each block is decoded by
    // its own reader.
    snapshot.transcriptBlocks = list<MeetingSessionTranscriptBlock>(
        reader.array(QStringLiteral("transcriptBlocks")), reader.pathOf(QStringLiteral("transcriptBlocks")),
        &MeetingSessionTranscriptBlock::fromJson);
    snapshot.translationBlocks = list<MeetingSessionTranslationBlock>(
        reader.array(QStringLiteral("translationBlocks")), reader.pathOf(QStringLiteral("translationBlocks")),
        &MeetingSessionTranslationBlock::fromJson);
    snapshot.summaryText = reader.optionalString(QStringLiteral("summaryText"));
    snapshot.protocolText = reader.optionalString(QStringLiteral("protocolText"));
    snapshot.suggestedAnswerText = reader.optionalString(QStringLiteral("suggestedAnswerText"));
    snapshot.sessionParams = MeetingSessionHistorySessionParams::fromJson(reader.object().value(QStringLiteral("sessionParams")),
                                                                          reader.pathOf(QStringLiteral("sessionParams")));
    return snapshot;
}

} // namespace

QJsonObject HandedOverMeeting::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("record"), QJsonDocument::fromJson(record.toJson()).object());
    object.insert(QStringLiteral("finalSnapshot"), snapshotToJson(finalSnapshot));
    // The account id is optional. When it is absent, HandedOverMeetingStore reports usage under
    // the record's own account id instead.
    Json::putOptional(object, QStringLiteral("accountId"), accountID);
    // usageEvents is left out when there are none. fromJson reads it with optionalArray, so a
    // missing key and an empty list both come back as no events.
    if (!usageEvents.isEmpty()) {
        QJsonArray events;
        for (const KavrelBillingUsageEvent &event : usageEvents)
            events.append(event.toJson());
        object.insert(QStringLiteral("usageEvents"), events);
    }
    return object;
}

HandedOverMeeting HandedOverMeeting::fromJson(const QJsonValue &value, const QString &path)
{
    const JsonReader reader = JsonReader::fromValue(value, path);
    HandedOverMeeting meeting;
    // The record must be an object. Its reader is turned back into JSON bytes because
    // MeetingHistoryRecord::fromJson takes bytes.
    const JsonReader record = reader.object(QStringLiteral("record"));
    meeting.record = MeetingHistoryRecord::fromJson(QJsonDocument(record.object()).toJson(QJsonDocument::Compact));
    meeting.finalSnapshot = snapshotFromJson(reader.object(QStringLiteral("finalSnapshot")));
    meeting.accountID = reader.optionalString(QStringLiteral("accountId"));
    if (const std::optional<QJsonArray> events = reader.optionalArray(QStringLiteral("usageEvents"))) {
        meeting.usageEvents = MeetingSessionHistoryDecoding::list<KavrelBillingUsageEvent>(
            *events, reader.pathOf(QStringLiteral("usageEvents")), &KavrelBillingUsageEvent::fromJson);
    }
    return meeting;
}

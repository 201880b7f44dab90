/*
 * Reads the billing service's JSON answers into plain structs and writes usage events back out.
 * Each fromJson wraps its value in a JsonReader that carries a path, and nested members go to
 * their own type's fromJson with the member's path, so an error deep inside names where it
 * happened. The summary and the usage batch response share readAccountState for the server time,
 * subscription and usage that both carry. Usage events are the only type both written and read,
 * and they use the same keys both ways.
 */
#include "services/BillingMessages.h"

#include "base/Dates.h"
#include "base/Json.h"

#include <QJsonArray>

namespace {

// A member read with the member type's own reader. A missing key reaches that reader as an
// undefined value, which it rejects.
template<typename T>
T member(const JsonReader &reader, const QString &key)
{
    // The member's raw value and the path reader.pathOf builds for its key go together to
    // T::fromJson, so errors raised inside T point at this member.
    return T::fromJson(reader.object().value(key), reader.pathOf(key));
}

QDateTime dateMember(const JsonReader &reader, const QString &key)
{
    return Dates::decodeBackendDate(reader.object().value(key), reader.pathOf(key));
}

// A missing key gives no date. A key that is present goes through the required-date decoder, so
// its value must meet that decoder's rules.
std::optional<QDateTime> optionalDateMember(const JsonReader &reader, const QString &key)
{
    if (!reader.has(key))
        return std::nullopt;
    return dateMember(reader, key);
}

// Every answer that reports the account's state ends with the same three members.
template<typename Answer>
void readAccountState(const JsonReader &reader, Answer &answer)
{
    // The summary and the batch response both read these three members, so a change here changes
    // both answers.
    answer.serverTime = dateMember(reader, QStringLiteral("serverTime"));
    answer.subscription = member<KavrelBillingSubscription>(reader, QStringLiteral("subscription"));
    answer.usage = member<KavrelBillingUsage>(reader, QStringLiteral("usage"));
}

} // namespace

KavrelBillingSubscription KavrelBillingSubscription::fromJson(const QJsonValue &value, const QString &path)
{
    const JsonReader reader = JsonReader::fromValue(value, path);
    KavrelBillingSubscription subscription;
    // Plan code and plan name may be absent, but status and cancelAtPeriodEnd must be present.
    // Each of the four dates is optional on its own.
    subscription.planCode = reader.optionalString(QStringLiteral("planCode"));
    subscription.planName = reader.optionalString(QStringLiteral("planName"));
    subscription.status = reader.string(QStringLiteral("status"));
    subscription.startedAt = optionalDateMember(reader, QStringLiteral("startedAt"));
    subscription.lastSuccessfulPaymentAt = optionalDateMember(reader, QStringLiteral("lastSuccessfulPaymentAt"));
    subscription.currentPeriodStart = optionalDateMember(reader, QStringLiteral("currentPeriodStart"));
    subscription.currentPeriodEnd = optionalDateMember(reader, QStringLiteral("currentPeriodEnd"));
    subscription.cancelAtPeriodEnd = reader.boolean(QStringLiteral("cancelAtPeriodEnd"));
    return subscription;
}

KavrelBillingUsage KavrelBillingUsage::fromJson(const QJsonValue &value, const QString &path)
{
    const JsonReader reader = JsonReader::fromValue(value, path);
    KavrelBillingUsage usage;
    // Seconds and minutes are separate required members. Nothing here derives one from the other
    // or compares used plus remaining with included.
    usage.meteringUnit = reader.string(QStringLiteral("meteringUnit"));
    usage.includedSeconds = reader.integer(QStringLiteral("includedSeconds"));
    usage.usedSeconds = reader.integer(QStringLiteral("usedSeconds"));
    usage.remainingSeconds = reader.integer(QStringLiteral("remainingSeconds"));
    usage.includedMinutes = reader.integer(QStringLiteral("includedMinutes"));
    usage.usedMinutes = reader.integer(QStringLiteral("usedMinutes"));
    usage.remainingMinutes = reader.integer(QStringLiteral("remainingMinutes"));
    usage.isLimitReached = reader.boolean(QStringLiteral("isLimitReached"));
    usage.canUseTranscription = reader.boolean(QStringLiteral("canUseTranscription"));
    return usage;
}

KavrelBillingSummary KavrelBillingSummary::fromJson(const QJsonValue &value, const QString &path)
{
    const JsonReader reader = JsonReader::fromValue(value, path);
    KavrelBillingSummary summary;
    // The summary holds nothing beyond the shared account state.
    readAccountState(reader, summary);
    return summary;
}

QJsonObject KavrelBillingUsageEvent::toJson() const
{
    QJsonObject object;
    // These keys are exactly the ones fromJson below reads. startedAt and endedAt stay as the text
    // they came in as and are never parsed into dates.
    object.insert(QStringLiteral("eventId"), eventId);
    Json::putOptional(object, QStringLiteral("meetingSessionId"), meetingSessionId);
    object.insert(QStringLiteral("clientSessionId"), clientSessionId);
    object.insert(QStringLiteral("sourceApp"), sourceApp);
    object.insert(QStringLiteral("usageType"), usageType);
    object.insert(QStringLiteral("startedAt"), startedAt);
    object.insert(QStringLiteral("endedAt"), endedAt);
    object.insert(QStringLiteral("durationSeconds"), durationSeconds);
    return object;
}

KavrelBillingUsageEvent KavrelBillingUsageEvent::fromJson(const QJsonValue &value, const QString &path)
{
    const JsonReader reader = JsonReader::fromValue(value, path);
    KavrelBillingUsageEvent event;
    event.eventId = reader.string(QStringLiteral("eventId"));
    event.meetingSessionId = reader.optionalString(QStringLiteral("meetingSessionId"));
    event.clientSessionId = reader.string(QStringLiteral("clientSessionId"));
    event.sourceApp = reader.string(QStringLiteral("sourceApp"));
    event.usageType = reader.string(QStringLiteral("usageType"));
    event.startedAt = reader.string(QStringLiteral("startedAt"));
    event.endedAt = reader.string(QStringLiteral("endedAt"));
    event.durationSeconds = reader.integer(QStringLiteral("durationSeconds"));
    return event;
}

KavrelBillingRejectedEvent KavrelBillingRejectedEvent::fromJson(const QJsonValue &value, const QString &path)
{
    const JsonReader reader = JsonReader::fromValue(value, path);
    KavrelBillingRejectedEvent event;
    // Every member is optional, so a rejection that names no event, reason or detail still reads.
    event.eventId = reader.optionalString(QStringLiteral("eventId"));
    event.reason = reader.optionalString(QStringLiteral("reason"));
    event.detail = reader.optionalString(QStringLiteral("detail"));
    return event;
}

KavrelBillingUsageBatchResponse KavrelBillingUsageBatchResponse::fromJson(const QJsonValue &value, const QString &path)
{
    const JsonReader reader = JsonReader::fromValue(value, path);
    KavrelBillingUsageBatchResponse response;
    response.acceptedEvents = reader.integer(QStringLiteral("acceptedEvents"));
    response.duplicateEvents = reader.integer(QStringLiteral("duplicateEvents"));
    const QJsonArray rejected = reader.array(QStringLiteral("rejectedEvents"));
    const QString rejectedPath = reader.pathOf(QStringLiteral("rejectedEvents"));
    // Each entry is read with the array's path plus its index in brackets; for example, the third
    // entry gets "[2]" appended, so an error names the entry.
    for (qsizetype i = 0; i < rejected.size(); ++i)
        response.rejectedEvents.append(KavrelBillingRejectedEvent::fromJson(rejected.at(i), QStringLiteral("%1[%2]").arg(rejectedPath).arg(i)));
    // The account state is read after the counts, by the same helper the summary uses.
    readAccountState(reader, response);
    return response;
}

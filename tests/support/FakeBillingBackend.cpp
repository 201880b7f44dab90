/*
 * Serves a fake billing API on a FakeBackend: the constructor routes a summary path and a
 * usage-events path under a prefix, for any method, to two handlers. Each handler runs precheck
 * first (queued failures, then the bearer token), then checks the method, then builds its answer.
 * Accepted usage events add their seconds to m_usedSeconds and are kept by eventId, so later
 * summaries and event answers report the new totals. m_now supplies every serverTime.
 */
#include "support/FakeBillingBackend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <algorithm>

namespace {

// Converts to UTC first, so a local time is shifted; a time of 10:00 UTC ends in "T10:00:00.000Z".
QString billingDateText(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

// Each event must carry all of these as JSON strings; a missing or non-string one rejects it with
// "missing_<key>".
const QStringList requiredEventStrings{
    QStringLiteral("eventId"), QStringLiteral("clientSessionId"), QStringLiteral("sourceApp"),
    QStringLiteral("usageType"), QStringLiteral("startedAt"), QStringLiteral("endedAt"),
};

} // namespace

// Both routes take "*" so that a wrong method still reaches the handler and gets a 405 problem
// rather than the backend's 404. The handlers capture this.
FakeBillingBackend::FakeBillingBackend(FakeBackend *backend, const QString &pathPrefix, QObject *parent)
    : QObject(parent)
    , m_backend(backend)
    , m_prefix(pathPrefix)
    , m_now(QDateTime(QDate(2025, 3, 1), QTime(10, 0), QTimeZone::utc()))
{
    m_backend->route("*", m_prefix + QString::fromLatin1(summaryPath), [this](const RecordedRequest &request) {
        return handleSummary(request);
    });
    m_backend->route("*", m_prefix + QString::fromLatin1(usageEventsPath), [this](const RecordedRequest &request) {
        return handleUsageEvents(request);
    });
}

// The prefix is added here, so path is relative; each request to that path takes one queued
// response, oldest first, before the token is checked.
void FakeBillingBackend::failNext(const QString &path, const FakeResponse &response)
{
    m_failures[m_prefix + path].append(response);
}

// The title or detail key is left out when its argument is nullopt.
FakeResponse FakeBillingBackend::problem(int status, std::optional<QString> title, std::optional<QString> detail)
{
    QJsonObject body;
    body.insert(QStringLiteral("type"), QStringLiteral("about:blank"));
    if (title)
        body.insert(QStringLiteral("title"), *title);
    if (detail)
        body.insert(QStringLiteral("detail"), *detail);
    body.insert(QStringLiteral("status"), status);
    FakeResponse response = FakeResponse::json(status, body);
    // Headers are cleared so that application/problem+json is the only content type sent.
    response.headers.clear();
    response.withHeader("Content-Type", "application/problem+json");
    return response;
}

std::optional<FakeResponse> FakeBillingBackend::precheck(const QString &path, const RecordedRequest &request)
{
    // A queued failure wins even over a missing or wrong token.
    auto failures = m_failures.find(path);
    if (failures != m_failures.end() && !failures->isEmpty())
        return failures->takeFirst();
    // The header must equal "Bearer " plus the token exactly.
    if (request.header("Authorization") != "Bearer " + m_accessToken.toUtf8())
        return problem(401, QStringLiteral("Unauthorized"), QStringLiteral("A valid access token is required."));
    return std::nullopt;
}

QJsonObject FakeBillingBackend::subscriptionJson() const
{
    return QJsonObject{
        {QStringLiteral("planCode"), QStringLiteral("pro-monthly")},
        {QStringLiteral("planName"), QStringLiteral("Pro")},
        {QStringLiteral("status"), QStringLiteral("active")},
        {QStringLiteral("startedAt"), QStringLiteral("2025-01-01T00:00:00Z")},
        {QStringLiteral("lastSuccessfulPaymentAt"), QJsonValue::Null},
        {QStringLiteral("currentPeriodStart"), QStringLiteral("2025-03-01T00:00:00Z")},
        {QStringLiteral("currentPeriodEnd"), QStringLiteral("2025-04-01T00:00:00.000Z")},
        {QStringLiteral("cancelAtPeriodEnd"), false},
    };
}

QJsonObject FakeBillingBackend::usageJson() const
{
    // Clamped at zero when usage passes the allowance. With 600 included and 61 used: remaining
    // 539, includedMinutes 10, usedMinutes rounds up to 2, remainingMinutes rounds down to 8.
    const qint64 remaining = std::max<qint64>(0, m_includedSeconds - m_usedSeconds);
    return QJsonObject{
        {QStringLiteral("meteringUnit"), QStringLiteral("second")},
        {QStringLiteral("includedSeconds"), m_includedSeconds},
        {QStringLiteral("usedSeconds"), m_usedSeconds},
        {QStringLiteral("remainingSeconds"), remaining},
        {QStringLiteral("includedMinutes"), m_includedSeconds / 60},
        {QStringLiteral("usedMinutes"), (m_usedSeconds + 59) / 60},
        {QStringLiteral("remainingMinutes"), remaining / 60},
        {QStringLiteral("isLimitReached"), remaining == 0},
        {QStringLiteral("canUseTranscription"), remaining > 0},
    };
}

QJsonObject FakeBillingBackend::summaryJson() const
{
    return QJsonObject{
        {QStringLiteral("serverTime"), billingDateText(m_now)},
        {QStringLiteral("subscription"), subscriptionJson()},
        {QStringLiteral("usage"), usageJson()},
    };
}

FakeResponse FakeBillingBackend::handleSummary(const RecordedRequest &request)
{
    if (auto early = precheck(m_prefix + QString::fromLatin1(summaryPath), request))
        return *early;
    if (request.method != "GET")
        return problem(405, QStringLiteral("Method Not Allowed"), std::nullopt);
    return FakeResponse::json(200, summaryJson());
}

FakeResponse FakeBillingBackend::handleUsageEvents(const RecordedRequest &request)
{
    if (auto early = precheck(m_prefix + QString::fromLatin1(usageEventsPath), request))
        return *early;
    if (request.method != "POST")
        return problem(405, QStringLiteral("Method Not Allowed"), std::nullopt);
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    // Anything but an object with an "events" array rejects the whole batch; a bad entry inside it
    // only rejects that event.
    if (!document.isObject() || !document.object().value(QStringLiteral("events")).isArray())
        return problem(400, QStringLiteral("Bad Request"), QStringLiteral("The body must hold an \"events\" array."));

    qint64 accepted = 0;
    qint64 duplicates = 0;
    QJsonArray rejected;
    for (const QJsonValue &value : document.object().value(QStringLiteral("events")).toArray()) {
        const QJsonObject event = value.toObject();
        const QString eventId = event.value(QStringLiteral("eventId")).toString();
        QString reason;
        // The checks do not stop at the first failure, so the last failing one names the reason: a
        // bad duration overrides a missing key.
        for (const QString &key : requiredEventStrings) {
            if (!event.value(key).isString())
                reason = QStringLiteral("missing_%1").arg(key);
        }
        if (event.contains(QStringLiteral("meetingSessionId")) && !event.value(QStringLiteral("meetingSessionId")).isString())
            reason = QStringLiteral("invalid_meetingSessionId");
        const QJsonValue duration = event.value(QStringLiteral("durationSeconds"));
        // durationSeconds must be a whole number of zero or more: 12.5, -1 or a missing value each
        // give invalid_duration.
        if (!duration.isDouble() || duration.toDouble() < 0 || duration.toDouble() != double(duration.toInteger()))
            reason = QStringLiteral("invalid_duration");
        if (!reason.isEmpty()) {
            QJsonObject entry{{QStringLiteral("reason"), reason}, {QStringLiteral("detail"), QJsonValue::Null}};
            // An event without a string eventId is listed without that key.
            if (!eventId.isEmpty())
                entry.insert(QStringLiteral("eventId"), eventId);
            rejected.append(entry);
            continue;
        }
        // A repeated eventId, even within the same batch, is counted as a duplicate and adds no
        // seconds; the first copy stays stored.
        if (m_events.contains(eventId)) {
            ++duplicates;
            continue;
        }
        m_events.insert(eventId, event);
        m_usedSeconds += duration.toInteger();
        ++accepted;
    }

    // The answer carries the usage after this batch, so the client sees its new totals without
    // another summary request.
    return FakeResponse::json(200, QJsonObject{
                                       {QStringLiteral("acceptedEvents"), accepted},
                                       {QStringLiteral("duplicateEvents"), duplicates},
                                       {QStringLiteral("rejectedEvents"), rejected},
                                       {QStringLiteral("serverTime"), billingDateText(m_now)},
                                       {QStringLiteral("subscription"), subscriptionJson()},
                                       {QStringLiteral("usage"), usageJson()},
                                   });
}

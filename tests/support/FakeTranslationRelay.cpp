/*
 * Fakes the translation relay's two live sockets and its chat-completion proxy on a FakeBackend,
 * for tests. When a socket opens, it gets a Tracked record that holds a shared Connection and a
 * copy of its script, taken from the queue or else from the default. Each incoming frame is
 * parsed, recorded, then answered as that script says, using the static message builders. Tests
 * read the recorded messages through index-based accessors and push extra server messages with
 * sendV2 or sendV1. The v2 route is registered again whenever its upgrade settings change; the
 * chat route exists only once routeChatCompletions is called.
 */
#include "support/FakeTranslationRelay.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

namespace {

// Invalid JSON, or a top level that is not an object (an array, say), gives an empty object, so a
// malformed frame is still recorded, as {}.
QJsonObject parsed(const QByteArray &utf8)
{
    const QJsonDocument document = QJsonDocument::fromJson(utf8);
    return document.isObject() ? document.object() : QJsonObject();
}

// An empty type means no filter. A message without a "type" field reads as an empty string, so it
// never matches a non-empty type.
QList<QJsonObject> ofType(const QList<QJsonObject> &messages, const QString &type)
{
    if (type.isEmpty())
        return messages;
    QList<QJsonObject> result;
    for (const QJsonObject &message : messages) {
        if (message.value(QStringLiteral("type")).toString() == type)
            result.append(message);
    }
    return result;
}

} // namespace

FakeTranslationRelay::FakeTranslationRelay(FakeBackend *backend, QObject *parent)
    : QObject(parent)
    , m_backend(backend)
{
    // The v2 route goes through installV2Route so the upgrade setters can register it again with
    // the same open handler; the v1 route is registered once, with no reject or never-answer
    // settings.
    installV2Route();
    FakeWebSocketRoute v1;
    v1.onOpen = [this](FakeWebSocketSession *session) { onV1Open(session); };
    m_backend->webSocketRoute(QString::fromLatin1(v1Path), v1);
}

FakeTranslationRelay::~FakeTranslationRelay() = default;

// ---------------------------------------------------------------------------------------------
// Version 2

void FakeTranslationRelay::installV2Route()
{
    FakeWebSocketRoute route;
    // Status 0 accepts the upgrade; any other value is the HTTP status the upgrade is answered
    // with.
    route.rejectStatus = m_v2UpgradeStatus;
    route.neverAnswer = m_v2NeverAnswered;
    route.onOpen = [this](FakeWebSocketSession *session) { onV2Open(session); };
    m_backend->webSocketRoute(QString::fromLatin1(v2Path), route);
}

void FakeTranslationRelay::setV2UpgradeStatus(int status)
{
    m_v2UpgradeStatus = status;
    // The new status reaches the backend only through a fresh registration on the same path, so it
    // applies to upgrades that come after this call.
    installV2Route();
}

void FakeTranslationRelay::setV2UpgradeNeverAnswered(bool neverAnswer)
{
    m_v2NeverAnswered = neverAnswer;
    installV2Route();
}

// A negative index counts from the newest: with 3 connections, -1 resolves to 2 and -3 to 0, while
// -4 or 3 trips the assertion in debug builds.
const FakeTranslationRelay::Connection &FakeTranslationRelay::at(const QList<std::shared_ptr<Tracked>> &list, int index) const
{
    const int resolved = index < 0 ? int(list.size()) + index : index;
    Q_ASSERT_X(resolved >= 0 && resolved < list.size(), "FakeTranslationRelay", "no such connection");
    // The reference points into the shared Connection, which lives as long as this relay keeps its
    // Tracked record in the list.
    return *list.at(resolved)->connection;
}

const FakeTranslationRelay::Connection &FakeTranslationRelay::v2Connection(int index) const
{
    return at(m_v2, index);
}

QList<QJsonObject> FakeTranslationRelay::v2Received(int index, const QString &type) const
{
    return ofType(v2Connection(index).received, type);
}

// Results come in connection-opening order, and within each connection in arrival order; an empty
// type returns every message.
QList<QJsonObject> FakeTranslationRelay::allV2Received(const QString &type) const
{
    QList<QJsonObject> all;
    for (const auto &tracked : m_v2)
        all.append(ofType(tracked->connection->received, type));
    return all;
}

void FakeTranslationRelay::sendV2(const QJsonObject &message, int index)
{
    // The QPointer in the connection turns null once the session is destroyed, and the message is
    // then dropped without any error.
    if (FakeWebSocketSession *session = v2Session(index))
        session->sendJson(message);
}

void FakeTranslationRelay::clearV2Received()
{
    for (const std::shared_ptr<Tracked> &tracked : m_v2) {
        // Connection ids and session ids are kept and no entry is removed, so connections opened
        // later keep counting on from the same numbers.
        tracked->connection->received = {};
        if (FakeWebSocketSession *session = tracked->connection->session)
            session->clearFrames();
    }
}

void FakeTranslationRelay::onV2Open(FakeWebSocketSession *session)
{
    auto tracked = std::make_shared<Tracked>();
    tracked->connection = std::make_shared<Connection>();
    tracked->connection->session = session;
    // Ids count from 1 by position in the list: the first socket is "conn-1", the third "conn-3".
    // Entries are never removed, so ids do not repeat within one relay.
    tracked->connection->connectionId = QStringLiteral("conn-%1").arg(m_v2.size() + 1);
    // The script is copied once, at open: queued scripts are used first in, first out, one per
    // connection, then the default. Calling setV2Script later does not change connections that are
    // already open.
    tracked->v2 = m_v2Queue.isEmpty() ? m_v2Default : m_v2Queue.takeFirst();
    m_v2.append(tracked);
    // The lambda captures the Tracked record, so each frame is handled with that connection's own
    // script. The relay is the context object, so the hook ends when the relay is destroyed.
    connect(session, &FakeWebSocketSession::textReceived, this,
            [this, tracked](const QByteArray &utf8) { onV2Message(tracked, utf8); });
    // Hello goes out only after the message hook is connected, so a client's immediate reply is
    // already handled and recorded.
    if (tracked->v2.sendHello)
        session->sendJson(hello(tracked->connection->connectionId));
}

void FakeTranslationRelay::onV2Message(const std::shared_ptr<Tracked> &tracked, const QByteArray &utf8)
{
    Connection &connection = *tracked->connection;
    const V2Script &script = tracked->v2;
    // The message is recorded before any check, so received holds every frame, including unknown
    // types and frames that arrive after the session is gone.
    const QJsonObject message = parsed(utf8);
    connection.received.append(message);
    // A QPointer copy lets the queued abort and the delayed send below notice if the session has
    // been destroyed by the time they run.
    QPointer<FakeWebSocketSession> session = connection.session;
    if (!session)
        return;

    const QString type = message.value(QStringLiteral("type")).toString();
    const QString turnId = message.value(QStringLiteral("turnId")).toString();
    // A missing clientRevision reads as 0.
    const qint64 revision = message.value(QStringLiteral("clientRevision")).toInteger();
    const QString source = message.value(QStringLiteral("sourceText")).toString();

    if (type == QLatin1String("configure") || type == QLatin1String("resume")) {
        // Both configure and resume overwrite the session id and target language, even when ready
        // is withheld, so later translations use the new values.
        connection.sessionId = message.value(QStringLiteral("sessionId")).toString();
        connection.targetLanguage = message.value(QStringLiteral("targetLanguage")).toString();
        if (!script.sendReady)
            return;
        session->sendJson(ready(connection.sessionId, connection.connectionId, type == QLatin1String("resume")));
    } else if (type == QLatin1String("translate_preview")) {
        // The acknowledgement and the translation are switched on and off separately; when both
        // are on, the ack is sent first.
        if (script.ackPreviews)
            session->sendJson(ack(QStringLiteral("preview_ack"), turnId, revision));
        if (script.translatePreviews) {
            // Previews use the "~" marker: target "de" with source "hallo" gives "de~ hallo".
            session->sendJson(translation(QStringLiteral("translation_preview"), connection.sessionId, connection.connectionId,
                                          turnId, revision, translationOf(connection.targetLanguage, source, false),
                                          script.includeTiming));
        }
    } else if (type == QLatin1String("translate_final")) {
        if (script.dropAfterFinal) {
            // Out of this handler, and before anything else is answered.
            QMetaObject::invokeMethod(session, [session] {
                if (session)
                    session->abort();
            }, Qt::QueuedConnection);
            return;
        }
        if (script.ackFinals)
            session->sendJson(ack(QStringLiteral("final_ack"), turnId, revision));
        if (script.translateFinals) {
            // The answer is built at arrival, so its serverRevision is taken now: a delayed final
            // can carry a lower serverRevision than a preview sent while it waits.
            const QJsonObject answer =
                translation(QStringLiteral("translation_final"), connection.sessionId, connection.connectionId, turnId, revision,
                            translationOf(connection.targetLanguage, source, true), script.includeTiming);
            if (script.finalDelayMs > 0) {
                // With the session as context, the timer is dropped if the session goes away; the
                // null check covers the same case inside the call.
                QTimer::singleShot(script.finalDelayMs, session, [session, answer] {
                    if (session)
                        session->sendJson(answer);
                });
            } else {
                session->sendJson(answer);
            }
        }
    } else if (type == QLatin1String("complete_session")) {
        // complete_session is answered whatever the script says; any other type is recorded and
        // gets no answer.
        session->sendJson(envelope(QStringLiteral("session_completed")));
    }
}

QString FakeTranslationRelay::translationOf(const QString &targetLanguage, const QString &sourceText, bool isFinal)
{
    // ("fr", "hello", true) gives "fr: hello" and ("fr", "hello", false) gives "fr~ hello"; an
    // empty language gives ": hello".
    return QStringLiteral("%1%2 %3").arg(targetLanguage, isFinal ? QStringLiteral(":") : QStringLiteral("~"), sourceText);
}

QJsonObject FakeTranslationRelay::hello(const QString &connectionId)
{
    QJsonObject message = envelope(QStringLiteral("hello"));
    message.insert(QStringLiteral("connectionId"), connectionId);
    return message;
}

QJsonObject FakeTranslationRelay::ready(const QString &sessionId, const QString &connectionId, bool resumed)
{
    QJsonObject message = envelope(QStringLiteral("ready"));
    message.insert(QStringLiteral("sessionId"), sessionId);
    message.insert(QStringLiteral("connectionId"), connectionId);
    message.insert(QStringLiteral("resumed"), resumed);
    return message;
}

QJsonObject FakeTranslationRelay::ack(const QString &type, const QString &turnId, qint64 clientRevision, const QString &status)
{
    QJsonObject message = envelope(type);
    message.insert(QStringLiteral("turnId"), turnId);
    message.insert(QStringLiteral("clientRevision"), clientRevision);
    message.insert(QStringLiteral("status"), status);
    return message;
}

QJsonObject FakeTranslationRelay::translation(const QString &type, const QString &sessionId, const QString &connectionId,
                                              const QString &turnId, qint64 clientRevision, const QString &text, bool withTiming)
{
    // This function-level static is shared by all connections and all relay instances in the
    // process and is never reset. Each call, including a test's own direct use of this builder,
    // takes the next number.
    static qint64 serverRevision = 0;
    QJsonObject message = envelope(type);
    message.insert(QStringLiteral("sessionId"), sessionId);
    message.insert(QStringLiteral("connectionId"), connectionId);
    message.insert(QStringLiteral("turnId"), turnId);
    message.insert(QStringLiteral("clientRevision"), clientRevision);
    message.insert(QStringLiteral("serverRevision"), ++serverRevision);
    message.insert(QStringLiteral("text"), text);
    // isFinal follows the type: only the exact string "translation_final" gives true.
    message.insert(QStringLiteral("isFinal"), type == QLatin1String("translation_final"));
    if (withTiming)
        message.insert(QStringLiteral("timing"), timing());
    return message;
}

QJsonObject FakeTranslationRelay::turnMessage(const QString &type, const QString &turnId, qint64 clientRevision)
{
    QJsonObject message = envelope(type);
    message.insert(QStringLiteral("turnId"), turnId);
    message.insert(QStringLiteral("clientRevision"), clientRevision);
    return message;
}

QJsonObject FakeTranslationRelay::error(const QString &code, const QString &text, bool recoverable, const QString &scope,
                                        std::optional<QString> turnId, std::optional<qint64> clientRevision)
{
    QJsonObject message = envelope(QStringLiteral("error"));
    message.insert(QStringLiteral("code"), code);
    message.insert(QStringLiteral("message"), text);
    message.insert(QStringLiteral("recoverable"), recoverable);
    message.insert(QStringLiteral("scope"), scope);
    // turnId and clientRevision appear only when given, so an error about the whole session can
    // leave them out.
    if (turnId)
        message.insert(QStringLiteral("turnId"), *turnId);
    if (clientRevision)
        message.insert(QStringLiteral("clientRevision"), *clientRevision);
    return message;
}

QJsonObject FakeTranslationRelay::envelope(const QString &type)
{
    QJsonObject message;
    message.insert(QStringLiteral("type"), type);
    return message;
}

// The same fixed figures are used for each message that carries timing.
QJsonObject FakeTranslationRelay::timing()
{
    QJsonObject timing;
    timing.insert(QStringLiteral("queueMs"), 3);
    timing.insert(QStringLiteral("providerFirstTokenMs"), 40);
    timing.insert(QStringLiteral("providerTotalMs"), 90);
    timing.insert(QStringLiteral("totalMs"), 100);
    return timing;
}

// ---------------------------------------------------------------------------------------------
// Version 1

const FakeTranslationRelay::Connection &FakeTranslationRelay::v1Connection(int index) const
{
    return at(m_v1, index);
}

QList<QJsonObject> FakeTranslationRelay::v1Received(int index, const QString &type) const
{
    return ofType(v1Connection(index).received, type);
}

QList<QJsonObject> FakeTranslationRelay::allV1Received(const QString &type) const
{
    QList<QJsonObject> all;
    for (const auto &tracked : m_v1)
        all.append(ofType(tracked->connection->received, type));
    return all;
}

void FakeTranslationRelay::sendV1(const QJsonObject &message, int index)
{
    if (FakeWebSocketSession *session = v1Session(index))
        session->sendJson(message);
}

QJsonObject FakeTranslationRelay::v1Revision(const QString &turnId, const QString &text, bool isFinal, std::optional<qint64> revision)
{
    // Without an explicit revision, the number is the turn's stored one plus 1, so it starts at 1.
    // Storing the maximum keeps an explicit lower number from lowering the counter: with 5 stored,
    // an explicit 2 is sent as 2, 5 stays, and the next automatic one is 6. The counter is per
    // turn id, across all v1 connections.
    const qint64 number = revision ? *revision : m_v1RevisionByTurn.value(turnId, 0) + 1;
    m_v1RevisionByTurn.insert(turnId, std::max(number, m_v1RevisionByTurn.value(turnId, 0)));
    QJsonObject message = envelope(QStringLiteral("translation_revision"));
    message.insert(QStringLiteral("turnId"), turnId);
    message.insert(QStringLiteral("revision"), number);
    message.insert(QStringLiteral("text"), text);
    message.insert(QStringLiteral("isFinal"), isFinal);
    // The target language is always "en", whatever the connection was configured with.
    message.insert(QStringLiteral("targetLanguage"), QStringLiteral("en"));
    return message;
}

void FakeTranslationRelay::onV1Open(FakeWebSocketSession *session)
{
    auto tracked = std::make_shared<Tracked>();
    tracked->connection = std::make_shared<Connection>();
    tracked->connection->session = session;
    tracked->connection->connectionId = QStringLiteral("v1-conn-%1").arg(m_v1.size() + 1);
    tracked->v1 = m_v1Queue.isEmpty() ? m_v1Default : m_v1Queue.takeFirst();
    m_v1.append(tracked);
    // The signal fires before the message hook and before ready, so a test slot can still change
    // what this connection will see from its start.
    Q_EMIT v1Opened(int(m_v1.size()));
    connect(session, &FakeWebSocketSession::textReceived, this,
            [this, tracked](const QByteArray &utf8) { onV1Message(tracked, utf8); });
    if (tracked->v1.sendReady)
        session->sendJson(envelope(QStringLiteral("ready")));
}

void FakeTranslationRelay::onV1Message(const std::shared_ptr<Tracked> &tracked, const QByteArray &utf8)
{
    Connection &connection = *tracked->connection;
    const QJsonObject message = parsed(utf8);
    connection.received.append(message);
    // The session is used directly here, without a QPointer copy, because nothing below runs
    // later.
    if (!connection.session)
        return;
    const QString type = message.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("configure")) {
        connection.sessionId = message.value(QStringLiteral("sessionId")).toString();
        connection.targetLanguage = message.value(QStringLiteral("targetLanguage")).toString();
        // In v1, configure only updates the connection and gets no answer.
        return;
    }
    if (type != QLatin1String("translate_turn"))
        return;
    const bool isFinal = message.value(QStringLiteral("isFinal")).toBool();
    // A missing isFinal reads false, so the frame is treated as an interim.
    if ((isFinal && !tracked->v1.answerFinals) || (!isFinal && !tracked->v1.answerInterims))
        return;
    const QString turnId = message.value(QStringLiteral("turnId")).toString();
    // Target "de", transcript "hi" and a final give "v1 de: hi".
    const QString text = QStringLiteral("v1 ") + translationOf(connection.targetLanguage,
                                                                message.value(QStringLiteral("transcript")).toString(), isFinal);
    connection.session->sendJson(v1Revision(turnId, text, isFinal));
}

// ---------------------------------------------------------------------------------------------
// Chat-completion proxy

QString FakeTranslationRelay::chatTranslationOf(const QString &text)
{
    return QStringLiteral("chat: ") + text;
}

void FakeTranslationRelay::routeChatCompletions()
{
    m_backend->route("POST", QString::fromLatin1(chatPath), [this](const RecordedRequest &request) {
        // Failures are used up one per request before any success is sent. The failure body is
        // {"error":{"message":...}} and gets the same delay and hold as a success.
        if (m_chatFailuresLeft > 0) {
            --m_chatFailuresLeft;
            QJsonObject inner;
            inner.insert(QStringLiteral("message"), QStringLiteral("upstream unavailable"));
            QJsonObject body;
            body.insert(QStringLiteral("error"), inner);
            return FakeResponse::json(m_chatFailureStatus, body).withDelay(m_chatDelayMs).heldBy(m_chatHold);
        }
        const QJsonArray messages = request.json().value(QStringLiteral("messages")).toArray();
        // Only the content of the last message counts. No messages, or content that is not a
        // string, gives an empty string, so the reply is "chat: ".
        const QString last = messages.isEmpty() ? QString() : messages.last().toObject().value(QStringLiteral("content")).toString();
        QJsonValue content = chatTranslationOf(last);
        // When the outer optional is set it replaces the computed reply: an empty inner optional
        // gives JSON null content, and a string gives that string.
        if (m_chatReplyContent)
            content = *m_chatReplyContent ? QJsonValue(**m_chatReplyContent) : QJsonValue(QJsonValue::Null);
        return FakeResponse::json(200, chatCompletion(content)).withDelay(m_chatDelayMs).heldBy(m_chatHold);
    });
}

// Builds the usual chat-completion shape: one choice, at index 0, with finish_reason "stop" and an
// assistant message holding the content.
QJsonObject FakeTranslationRelay::chatCompletion(const QJsonValue &content)
{
    QJsonObject reply;
    reply.insert(QStringLiteral("role"), QStringLiteral("assistant"));
    reply.insert(QStringLiteral("content"), content);
    QJsonObject choice;
    choice.insert(QStringLiteral("index"), 0);
    choice.insert(QStringLiteral("message"), reply);
    choice.insert(QStringLiteral("finish_reason"), QStringLiteral("stop"));
    QJsonObject body;
    body.insert(QStringLiteral("choices"), QJsonArray{choice});
    return body;
}

QList<QJsonObject> FakeTranslationRelay::chatRequests() const
{
    QList<QJsonObject> result;
    // These are the backend's records of requests on the chat path, so requests answered with a
    // failure are included.
    for (const RecordedRequest &request : m_backend->requests(QString::fromLatin1(chatPath)))
        result.append(request.json());
    return result;
}

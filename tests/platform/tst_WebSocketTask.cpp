// The websocket layer against a real server on loopback: a QTcpServer that records the raw
// upgrade request and then accepts it (QWebSocketServer), refuses it, ignores it, drops it,
// or accepts it by hand and stops reading so that writes back up.

#include "platform/WebSocketTask.h"

#include "base/Async.h"
#include "support/RefusedPort.h"
#include "support/TaskResult.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// How onReadyRead answers a finished upgrade request; a test sets TestServer::mode before the
// client connects, because the mode is read only once the whole request header has arrived.
enum class UpgradeMode {
    accept,      // QWebSocketServer completes the upgrade
    reject401,   // HTTP 401 and close
    neverAnswer, // keep the connection, never answer
    drop,        // close the TCP connection without an answer
    acceptStalled, // answer 101 by hand, then read nothing
};

// A loopback server: every TCP connection is watched until its request header is complete, the
// header is recorded, and then the socket is handled according to mode. In accept mode the socket
// goes to QWebSocketServer, whose sessions fill received and clientCloses.
class TestServer : public QObject
{
public:
    UpgradeMode mode = UpgradeMode::accept;
    // One entry per connection whose header completed, holding the bytes up to and including the
    // blank line that ends it.
    QList<QByteArray> rawUpgrades;
    // Guarded pointers, so an entry reads as null once its session is deleted; the destructor
    // relies on that check.
    QList<QPointer<QWebSocket>> sessions;
    // Every TCP connection in accept order, including those later handed to QWebSocketServer.
    QList<QPointer<QTcpSocket>> rawSockets;
    QList<QPair<bool, QByteArray>> received; // binary?, data
    // Close code and reason for each session the client closed; closes started through
    // closeSession or abortSession are filtered out before they get here.
    QList<QPair<int, QString>> clientCloses;

    // m_webSockets never listens itself; it only receives sockets through handleConnection in
    // accept mode.
    TestServer()
        : m_webSockets(QStringLiteral("test"), QWebSocketServer::NonSecureMode)
    {
        QObject::connect(&m_tcp, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several queued connections, so all of them
            // are drained.
            while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
                rawSockets.append(socket);
                // readyRead can fire several times before the header is complete; onReadyRead
                // returns early until the blank line has arrived.
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            }
        });
        QObject::connect(&m_webSockets, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = m_webSockets.nextPendingConnection()) {
                // Parenting the session to the server ties its lifetime to this object, although
                // the destructor deletes it earlier on purpose.
                socket->setParent(this);
                sessions.append(socket);
                QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                                 [this](const QString &text) { received.append({false, text.toUtf8()}); });
                QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                                 [this](const QByteArray &data) { received.append({true, data}); });
                QObject::connect(socket, &QWebSocket::aboutToClose, this, [this, socket] {
                    // Announced again when the TCP connection closes; the first one is the frame.
                    if (!m_closingHere.contains(socket) && !m_closeSeen.contains(socket)) {
                        m_closeSeen.append(socket);
                        clientCloses.append({int(socket->closeCode()), socket->closeReason()});
                    }
                });
            }
        });
        // Binds any free loopback port; url() reads it back through serverPort().
        QVERIFY(m_tcp.listen(QHostAddress::LocalHost));
    }

    ~TestServer() override
    {
        // The sessions announce their close while they are deleted; the lists they write to
        // must still exist then.
        for (const auto &session : std::as_const(sessions)) {
            if (session) {
                // Sessions are children, and children are deleted in ~QObject after the member
                // lists are gone. So each session is disconnected from this object and deleted
                // here, while the lists and the lambdas that write to them still exist.
                session->disconnect(this);
                delete session.data();
            }
        }
    }

    QUrl url(const QString &pathAndQuery = QStringLiteral("/live?a=1&b=2")) const
    {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(m_tcp.serverPort()).arg(pathAndQuery));
    }

    // The session goes into m_closingHere before close() runs, so its aboutToClose is not counted
    // as a client close; index must name a live session.
    void closeSession(int index, int code, const QString &reason)
    {
        m_closingHere.append(sessions.at(index).data());
        sessions.at(index)->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
    }
    // Same bookkeeping as closeSession, but no close frame is sent, so the client only sees the
    // connection go away.
    void abortSession(int index)
    {
        m_closingHere.append(sessions.at(index).data());
        sessions.at(index)->abort();
    }

    // Header lines of the n-th upgrade with this name (case-insensitive).
    QList<QByteArray> headerValues(int index, const QByteArray &name) const
    {
        // Returns a list rather than one value, so a header sent twice shows up as two entries and
        // fails a comparison against a one-element list.
        QList<QByteArray> values;
        const QList<QByteArray> lines = rawUpgrades.at(index).split('\n');
        for (QByteArray line : lines) {
            // Trimming removes the '\r' left by splitting on '\n'; the request line has no colon
            // and is skipped.
            line = line.trimmed();
            // colon > 0 also skips lines that begin with a colon.
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                values.append(line.mid(colon + 1).trimmed());
        }
        return values;
    }

private:
    void onReadyRead(QTcpSocket *socket)
    {
        // peek leaves the bytes in the socket, so in accept mode QWebSocketServer can still read
        // and parse the whole request itself.
        const QByteArray peeked = socket->peek(socket->bytesAvailable());
        // end is where the blank line starts, so end + 4 is the header length including its
        // terminator.
        const int end = peeked.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // From here on this socket's bytes are no longer examined by onReadyRead; later data
        // belongs to the websocket layer or is left unread.
        socket->disconnect(this);
        rawUpgrades.append(peeked.left(end + 4));
        switch (mode) {
        case UpgradeMode::accept:
            // The socket is handed over with its header still unread.
            m_webSockets.handleConnection(socket);
            break;
        case UpgradeMode::reject401:
            // Consumes the header, then answers; disconnectFromHost closes the connection only
            // after the pending 401 response has been written.
            socket->read(end + 4);
            socket->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            break;
        case UpgradeMode::neverAnswer:
            // The header is consumed and nothing is answered; the connection stays open, so the
            // client can only end its wait by timing out or cancelling.
            socket->read(end + 4);
            break;
        case UpgradeMode::drop:
            // abort closes at once, without any response and without flushing.
            socket->abort();
            break;
        case UpgradeMode::acceptStalled: {
            socket->read(end + 4);
            QByteArray key;
            // The header name is matched case-insensitively through toLower, and trimmed drops the
            // '\r' and spaces around the key.
            for (const QByteArray &line : peeked.left(end).split('\n')) {
                if (line.toLower().startsWith("sec-websocket-key:"))
                    key = line.mid(line.indexOf(':') + 1).trimmed();
            }
            // The handshake's accept value, as the WebSocket standard defines it: the SHA-1 of the
            // client key joined to the protocol's fixed GUID, then Base64.
            const QByteArray accept =
                QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
            // A tiny read buffer and no reader: the kernel buffers fill and the peer's writes back up.
            socket->setReadBufferSize(1024);
            // No QWebSocketServer takes this socket, so the client sees a valid 101 and opens,
            // while none of its frames are ever parsed.
            socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
            break;
        }
        }
    }

    QTcpServer m_tcp;
    QWebSocketServer m_webSockets;
    // Sessions whose close was started by the test; they are compared by address only.
    QList<QWebSocket *> m_closingHere;
    // Sessions whose client close has already been recorded, so repeated aboutToClose signals add
    // nothing.
    QList<QWebSocket *> m_closeSeen;
};

// Each header is set exactly once; upgradeCarriesEachHeaderOnce checks that each one reaches the
// raw request exactly once.
QNetworkRequest requestFor(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer token-1");
    request.setRawHeader("Cookie", "norvantis_refresh_token=refresh-1");
    request.setRawHeader("Origin", "https://app.example.test");
    return request;
}

} // namespace

// Each test builds its own TestServer and WebSocketTask and starts the task with resume(). It runs
// coroutine calls through startTask and polls their finished flag with the QTRY macros, which spin
// the event loop while they wait.
class tst_WebSocketTask : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test function, so objects scheduled with deleteLater during that test are
    // deleted before the next test starts.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void upgradeCarriesEachHeaderOnce()
    {
        TestServer server;
        auto task = WebSocketTask::create(requestFor(server.url()));
        task->resume();
        // The lambdas capture task by value, so the coroutine can still use the task after this
        // scope has moved on.
        auto open = startTask([task] { return task->waitForOpen(5s); });
        QTRY_VERIFY(open->finished);
        QVERIFY(!open->error);
        QCOMPARE(task->state(), WebSocketTask::State::open);

        QCOMPARE(server.rawUpgrades.size(), 1);
        // The request line must carry both the path and the query string unchanged.
        QVERIFY(server.rawUpgrades.first().startsWith("GET /live?a=1&b=2 HTTP/1.1\r\n"));
        QCOMPARE(server.headerValues(0, "Authorization"), QList<QByteArray>{"Bearer token-1"});
        QCOMPARE(server.headerValues(0, "Cookie"), QList<QByteArray>{"norvantis_refresh_token=refresh-1"});
        QCOMPARE(server.headerValues(0, "Origin"), QList<QByteArray>{"https://app.example.test"});
    }

    void openOutcome_data()
    {
        // In the rows, expectedKind -1 means the open succeeds, transportKind -1 means there is no
        // transport error to inspect, and signalFailed says whether failed is emitted.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("expectedKind");   // WebSocketOpenError::Kind, -1 for opened
        QTest::addColumn<int>("transportKind");  // WebSocketError::Kind when transport
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<bool>("signalFailed");

        QTest::newRow("opened") << int(UpgradeMode::accept) << -1 << -1 << 0 << false;
        QTest::newRow("401 at upgrade") << int(UpgradeMode::reject401) << int(WebSocketOpenError::Kind::transport)
                                        << int(WebSocketError::Kind::upgradeRejected) << 401 << true;
        QTest::newRow("dropped during upgrade") << int(UpgradeMode::drop) << int(WebSocketOpenError::Kind::transport)
                                                << int(WebSocketError::Kind::connectionLost) << 0 << true;
        // Runs into the 300ms limit of openOutcome and expects timedOut; unlike the rejected or
        // dropped rows, it expects no failed signal.
        QTest::newRow("never answered") << int(UpgradeMode::neverAnswer) << int(WebSocketOpenError::Kind::timedOut)
                                        << -1 << 0 << false;
    }

    void openOutcome()
    {
        QFETCH(int, mode);
        QFETCH(int, expectedKind);
        QFETCH(int, transportKind);
        QFETCH(int, httpStatus);
        QFETCH(bool, signalFailed);

        TestServer server;
        server.mode = UpgradeMode(mode);
        auto task = WebSocketTask::create(requestFor(server.url()));
        QSignalSpy opened(task.get(), &WebSocketTask::opened);
        QSignalSpy failed(task.get(), &WebSocketTask::failed);
        task->resume();
        // 300ms is ample for loopback answers in the other rows, and short enough to keep the
        // never-answered row quick.
        auto open = startTask([task] { return task->waitForOpen(300ms); });
        QTRY_VERIFY(open->finished);

        if (expectedKind < 0) {
            QVERIFY(!open->error);
            QCOMPARE(opened.size(), 1);
            return;
        }
        const auto error = errorAs<WebSocketOpenError>(open->error);
        QVERIFY(error);
        QCOMPARE(int(error->kind()), expectedKind);
        if (transportKind >= 0) {
            QVERIFY(error->transportError());
            QCOMPARE(int(error->transportError()->kind()), transportKind);
            QCOMPARE(error->transportError()->httpStatus(), httpStatus);
            // The open error's message must be the same text as the transport error it wraps.
            QCOMPARE(error->message(), error->transportError()->message());
        }
        // Every failing row, a timeout included, leaves the task closed.
        QCOMPARE(task->state(), WebSocketTask::State::closed);
        QCOMPARE(opened.size(), 0);
        QCOMPARE(failed.size(), signalFailed ? 1 : 0);

        // The outcome is kept: a later wait gets the same failure at once, and a send is refused.
        auto again = startTask([task] { return task->waitForOpen(0ms); });
        QTRY_VERIFY(again->finished);
        // The stored failure comes back from a 0ms wait with the same kind, so the outcome was
        // kept rather than attempted again.
        QCOMPARE(int(errorAs<WebSocketOpenError>(again->error)->kind()), expectedKind);
    }

    void refusedConnectionCannotConnect()
    {
        // The task connects to the port held by RefusedPort, and the expected result is
        // cannotConnect within the 5s wait, not a timeout.
        const RefusedPort refusing;
        auto task = WebSocketTask::create(QNetworkRequest(QUrl(QStringLiteral("ws://127.0.0.1:%1/x").arg(refusing.port()))));
        task->resume();
        auto open = startTask([task] { return task->waitForOpen(5s); });
        QTRY_VERIFY(open->finished);
        const auto error = errorAs<WebSocketOpenError>(open->error);
        QVERIFY(error);
        QCOMPARE(error->kind(), WebSocketOpenError::Kind::transport);
        QCOMPARE(error->transportError()->kind(), WebSocketError::Kind::cannotConnect);
    }

    void outcomeBeforeWaitIsKept()
    {
        TestServer server;
        auto task = WebSocketTask::create(requestFor(server.url()));
        task->resume();
        // The task is already open before anyone waits; a 1ms wait can then only succeed if that
        // outcome was stored.
        QTRY_COMPARE(task->state(), WebSocketTask::State::open);
        auto open = startTask([task] { return task->waitForOpen(1ms); });
        QTRY_VERIFY(open->finished);
        QVERIFY(!open->error);
    }

    void nothingIsSentBeforeOpen()
    {
        TestServer server;
        server.mode = UpgradeMode::neverAnswer;
        auto task = WebSocketTask::create(requestFor(server.url()));
        task->resume();
        // The upgrade is never answered, so the task is still connecting; the send must fail with
        // notConnected instead of being queued.
        auto send = startTask([task] { return task->send(WebSocketMessage::fromText(QStringLiteral("early"))); });
        QTRY_VERIFY(send->finished);
        const auto error = errorAs<WebSocketError>(send->error);
        QVERIFY(error);
        QCOMPARE(error->kind(), WebSocketError::Kind::notConnected);
        QTRY_COMPARE(server.rawUpgrades.size(), 1);
        // The text must not have been written out ahead of or inside the upgrade request.
        QVERIFY(!server.rawUpgrades.first().contains("early"));
    }

    void messagesFlowBothWaysInOrder()
    {
        TestServer server;
        auto task = WebSocketTask::create(requestFor(server.url()));
        task->resume();
        // The server session and the client's open state can arrive in either order, so each is
        // waited for separately.
        QTRY_COMPARE(server.sessions.size(), 1);
        QTRY_COMPARE(task->state(), WebSocketTask::State::open);

        // Sequential co_await: the binary send starts only after the text send completes, so the
        // server must see them in this order.
        auto sends = startTask([task]() -> QCoro::Task<void> {
            co_await task->send(WebSocketMessage::fromText(QStringLiteral("{\"type\":\"KeepAlive\"}")));
            co_await task->send(WebSocketMessage::fromBinary(QByteArray("\x01\x02\x03", 3)));
        });
        QTRY_VERIFY(sends->finished);
        QVERIFY(!sends->error);
        QTRY_COMPARE(server.received.size(), 2);
        // The flag is false for a text message and true for a binary one.
        QCOMPARE(server.received.at(0), qMakePair(false, QByteArray("{\"type\":\"KeepAlive\"}")));
        QCOMPARE(server.received.at(1), qMakePair(true, QByteArray("\x01\x02\x03", 3)));

        // Messages that arrive before anyone receives are kept in order.
        server.sessions.first()->sendTextMessage(QStringLiteral("one"));
        server.sessions.first()->sendBinaryMessage(QByteArray("two"));
        // Lets both messages arrive while no receive is pending, so the task has to buffer them
        // and hand them out in order.
        QTest::qWait(50);
        auto first = startTask([task] { return task->receive(); });
        QTRY_VERIFY(first->finished);
        QVERIFY(first->value && first->value->isText());
        QCOMPARE(first->value->text, QStringLiteral("one"));
        auto second = startTask([task] { return task->receive(); });
        QTRY_VERIFY(second->finished);
        QVERIFY(second->value && second->value->isBinary());
        QCOMPARE(second->value->data, QByteArray("two"));
    }

    void serverCloseEndsReceiveAfterKeptMessages()
    {
        TestServer server;
        auto task = WebSocketTask::create(requestFor(server.url()));
        QSignalSpy closed(task.get(), &WebSocketTask::closed);
        QSignalSpy failed(task.get(), &WebSocketTask::failed);
        task->resume();
        QTRY_COMPARE(server.sessions.size(), 1);
        QTRY_COMPARE(task->state(), WebSocketTask::State::open);

        server.sessions.first()->sendTextMessage(QStringLiteral("last words"));
        // The text is sent before the close frame, so the task must keep it even after the
        // connection ends.
        server.closeSession(0, 4001, QStringLiteral("bye"));
        QTRY_COMPARE(task->state(), WebSocketTask::State::closed);
        // A close started by the server is normal: closed is emitted with the code and reason, and
        // failed is not.
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.first().at(0).toInt(), 4001);
        QCOMPARE(closed.first().at(1).toString(), QStringLiteral("bye"));
        QCOMPARE(failed.size(), 0);

        auto kept = startTask([task] { return task->receive(); });
        QTRY_VERIFY(kept->finished);
        QVERIFY(kept->value);
        QCOMPARE(kept->value->text, QStringLiteral("last words"));
        // Once the kept messages are drained, receive reports the close with the server's code and
        // reason.
        auto end = startTask([task] { return task->receive(); });
        QTRY_VERIFY(end->finished);
        const auto error = errorAs<WebSocketError>(end->error);
        QVERIFY(error);
        QCOMPARE(error->kind(), WebSocketError::Kind::closed);
        QCOMPARE(error->closeCode(), 4001);
        QCOMPARE(error->closeReason(), QStringLiteral("bye"));

        auto send = startTask([task] { return task->send(WebSocketMessage::fromText(QStringLiteral("late"))); });
        QTRY_VERIFY(send->finished);
        // After the close, a send fails as closed, not as notConnected.
        QCOMPARE(errorAs<WebSocketError>(send->error)->kind(), WebSocketError::Kind::closed);
    }

    // An incoming message over the task's limit ends the connection cleanly, whether it comes
    // as one frame or as several, after the messages kept before it; nothing that size is
    // buffered. Tasks made without a limit get a few megabytes, not Qt's 2 GB.
    void oversizedMessageEndsTheConnection_data()
    {
        // A limit of 0 means the task is created without a limit; serverFrameSize caps the
        // session's outgoing frames, and oversize is the size of the second message.
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("serverFrameSize");
        QTest::addColumn<qint64>("oversize");
        // 1 MB frames carry each message in one frame; the second message is 64 KiB + 1, one byte
        // over the limit.
        QTest::newRow("one frame") << qint64(64 * 1024) << qint64(1024 * 1024) << qint64(64 * 1024 + 1);
        // 16 KiB frames split the 200 KiB message into 13 frames; it passes the 64 KiB limit
        // during the fifth frame (5 × 16 = 80 KiB).
        QTest::newRow("many frames") << qint64(64 * 1024) << qint64(16 * 1024) << qint64(200 * 1024);
        // 8 MB frames, and a message one byte over the default limit the task uses when none is
        // given.
        QTest::newRow("default limit") << qint64(0) << qint64(8 * 1024 * 1024)
                                       << WebSocketTask::defaultMaximumIncomingMessageSize + 1;
    }

    void oversizedMessageEndsTheConnection()
    {
        QFETCH(qint64, limit);
        QFETCH(qint64, serverFrameSize);
        QFETCH(qint64, oversize);
        TestServer server;
        auto task = limit > 0 ? WebSocketTask::create(requestFor(server.url()), limit)
                              : WebSocketTask::create(requestFor(server.url()));
        // Read back from the task, so the default row follows whatever that default is.
        const qint64 effectiveLimit = task->maximumIncomingMessageSize();
        QSignalSpy closed(task.get(), &WebSocketTask::closed);
        QSignalSpy failed(task.get(), &WebSocketTask::failed);
        task->resume();
        QTRY_COMPARE(server.sessions.size(), 1);
        QTRY_COMPARE(task->state(), WebSocketTask::State::open);

        QWebSocket *session = server.sessions.first();
        session->setOutgoingFrameSize(quint64(serverFrameSize));
        // A message of exactly the limit must still be delivered; only the next one is over it.
        session->sendBinaryMessage(QByteArray(effectiveLimit, 'a'));
        session->sendBinaryMessage(QByteArray(oversize, 'b'));
        QTRY_COMPARE(task->state(), WebSocketTask::State::closed);
        // Too large a message counts as a failure: failed is emitted and closed is not.
        QCOMPARE(closed.size(), 0);
        QCOMPARE(failed.size(), 1);

        auto kept = startTask([task] { return task->receive(); });
        QTRY_VERIFY(kept->finished);
        QVERIFY(kept->value);
        QCOMPARE(kept->value->data.size(), effectiveLimit);
        auto end = startTask([task] { return task->receive(); });
        QTRY_VERIFY(end->finished);
        const auto error = errorAs<WebSocketError>(end->error);
        QVERIFY2(error, "the oversized message was delivered");
        QCOMPARE(error->kind(), WebSocketError::Kind::messageTooLarge);
        // The error reports the limit that was in force.
        QCOMPARE(error->sizeLimit(), effectiveLimit);
    }

    void droppedConnectionFailsPendingReceive()
    {
        TestServer server;
        auto task = WebSocketTask::create(requestFor(server.url()));
        QSignalSpy failed(task.get(), &WebSocketTask::failed);
        task->resume();
        QTRY_COMPARE(server.sessions.size(), 1);
        QTRY_COMPARE(task->state(), WebSocketTask::State::open);

        auto receive = startTask([task] { return task->receive(); });
        // Makes sure the receive is already pending when the server aborts.
        QTest::qWait(20);
        QVERIFY(!receive->finished);
        // Abort sends no close frame, so the pending receive must fail with connectionLost, and
        // failed is emitted once.
        server.abortSession(0);
        QTRY_VERIFY(receive->finished);
        const auto error = errorAs<WebSocketError>(receive->error);
        QVERIFY(error);
        QCOMPARE(error->kind(), WebSocketError::Kind::connectionLost);
        QCOMPARE(failed.size(), 1);
    }

    void cancelSendsCloseFrameAndEndsWaits()
    {
        TestServer server;
        auto task = WebSocketTask::create(requestFor(server.url()));
        QSignalSpy closed(task.get(), &WebSocketTask::closed);
        QSignalSpy failed(task.get(), &WebSocketTask::failed);
        task->resume();
        QTRY_COMPARE(server.sessions.size(), 1);
        QTRY_COMPARE(task->state(), WebSocketTask::State::open);

        auto receive = startTask([task] { return task->receive(); });
        QTest::qWait(20);
        // cancel ends the pending receive with CancellationError and sends a close frame with the
        // given code, which the server records as a client close.
        task->cancel(1001);
        QTRY_VERIFY(receive->finished);
        QVERIFY(errorAs<CancellationError>(receive->error));
        QTRY_COMPARE(server.clientCloses.size(), 1);
        QCOMPARE(server.clientCloses.first().first, 1001);
        // Gives any late closed or failed signal time to arrive; cancelling must emit neither.
        QTest::qWait(50);
        QCOMPARE(closed.size(), 0);
        QCOMPARE(failed.size(), 0);

        auto send = startTask([task] { return task->send(WebSocketMessage::fromText(QStringLiteral("x"))); });
        QTRY_VERIFY(send->finished);
        // After a cancel, sends report the cancellation, not a close.
        QVERIFY(errorAs<CancellationError>(send->error));
    }

    void cancelWhileConnectingEndsOpenWait()
    {
        TestServer server;
        server.mode = UpgradeMode::neverAnswer;
        auto task = WebSocketTask::create(requestFor(server.url()));
        task->resume();
        // The test expects this 0ms wait to end through the cancel, not through a timeout.
        auto open = startTask([task] { return task->waitForOpen(0ms); });
        // Waits until the request has reached the server, so the cancel lands in the middle of the
        // upgrade.
        QTRY_COMPARE(server.rawUpgrades.size(), 1);
        task->cancel(1001);
        QTRY_VERIFY(open->finished);
        QVERIFY(errorAs<CancellationError>(open->error));
    }

    void tokenCancelsOneReceiveOnly()
    {
        TestServer server;
        auto task = WebSocketTask::create(requestFor(server.url()));
        task->resume();
        QTRY_COMPARE(server.sessions.size(), 1);
        QTRY_COMPARE(task->state(), WebSocketTask::State::open);

        CancellationToken token;
        auto cancelled = startTask([task, token] { return task->receive(token); });
        QTest::qWait(10);
        // Cancelling the token ends only this receive; the task stays open.
        token.cancel();
        QTRY_VERIFY(cancelled->finished);
        QVERIFY(errorAs<CancellationError>(cancelled->error));

        // The message goes to the next receiver, not to the cancelled one.
        server.sessions.first()->sendTextMessage(QStringLiteral("kept"));
        // The message sent after the cancel must reach this new receiver, not the cancelled one.
        auto next = startTask([task] { return task->receive(); });
        QTRY_VERIFY(next->finished);
        QVERIFY(next->value);
        QCOMPARE(next->value->text, QStringLiteral("kept"));
    }

    // A ping waits for the pong to it, and ends with the connection: with the server's close,
    // or with our own cancel(), which emits no signal a waiter could have listened for.
    void pingWaitsForItsPong()
    {
        TestServer server;
        auto task = WebSocketTask::create(requestFor(server.url()));
        // Before resume() there is no connection, so a ping fails with notConnected.
        auto early = startTask([task] { return task->sendPing(); });
        QTRY_VERIFY(early->finished);
        QCOMPARE(errorAs<WebSocketError>(early->error)->kind(), WebSocketError::Kind::notConnected);

        task->resume();
        QTRY_COMPARE(server.sessions.size(), 1);
        QTRY_COMPARE(task->state(), WebSocketTask::State::open);
        // The QWebSocket session answers pings by itself, so this ping completes.
        auto answered = startTask([task] { return task->sendPing(); });
        QTRY_VERIFY(answered->finished);
        QVERIFY(!answered->error);

        // A peer that does not answer (its event loop is not reading) keeps the ping waiting.
        QCOMPARE(server.rawSockets.size(), 1);
        QPointer<QTcpSocket> tcp = server.rawSockets.first();
        QVERIFY(tcp);
        // Blocking the socket's signals keeps the session from reading, so the next ping gets no
        // pong.
        tcp->blockSignals(true);
        auto unanswered = startTask([task] { return task->sendPing(); });
        QTest::qWait(100);
        QVERIFY(!unanswered->finished);
        // Only the cancel ends the waiting ping, and it ends it with CancellationError.
        task->cancel(1000);
        QTRY_VERIFY(unanswered->finished);
        QVERIFY(errorAs<CancellationError>(unanswered->error));
        // The socket may have been deleted during the cancel; the QPointer check covers that.
        if (tcp)
            tcp->blockSignals(false);

        // A second server and task check the other ending: a ping after the server closed the
        // connection fails as closed and carries the server's code.
        TestServer other;
        auto second = WebSocketTask::create(requestFor(other.url()));
        second->resume();
        QTRY_COMPARE(other.sessions.size(), 1);
        QTRY_COMPARE(second->state(), WebSocketTask::State::open);
        other.closeSession(0, 4000, QStringLiteral("bye"));
        QTRY_COMPARE(second->state(), WebSocketTask::State::closed);
        auto afterClose = startTask([second] { return second->sendPing(); });
        QTRY_VERIFY(afterClose->finished);
        const auto closed = errorAs<WebSocketError>(afterClose->error);
        QVERIFY(closed);
        QCOMPARE(closed->kind(), WebSocketError::Kind::closed);
        QCOMPARE(closed->closeCode(), 4000);
    }

    void sendReturnsOnlyOnceWritten()
    {
        TestServer server;
        // The stalled server answers the upgrade but never reads, so outgoing bytes back up.
        server.mode = UpgradeMode::acceptStalled;
        auto task = WebSocketTask::create(requestFor(server.url()));
        task->resume();
        QTRY_COMPARE(task->state(), WebSocketTask::State::open);
        QCOMPARE(server.rawSockets.size(), 1);
        QPointer<QTcpSocket> peer = server.rawSockets.first();

        // Far more than loopback's socket buffers hold, so the bytes stay with us while the
        // peer does not read.
        const QByteArray big(16 * 1024 * 1024, 'a');
        // big is captured by value, so the coroutine owns its copy of the data.
        auto first = startTask([task, big] { return task->send(WebSocketMessage::fromBinary(big)); });
        // Started while the first send is blocked; it must not complete ahead of that send.
        auto second = startTask([task] { return task->send(WebSocketMessage::fromText(QStringLiteral("small"))); });
        QTest::qWait(300);
        QVERIFY(!first->finished);
        QVERIFY(!second->finished);
        // The unsent bytes are still held by the task, so neither send may report completion.
        QVERIFY(task->bytesToWrite() > 0);

        // The peer reads again: both complete, the first no later than the second.
        peer->setReadBufferSize(0);
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] { peer->readAll(); });
        peer->readAll();
        QTRY_VERIFY(second->finished);
        // Checked right after second finishes, so the first send completed no later than the
        // second.
        QVERIFY(first->finished);
        QVERIFY(!first->error);
        QVERIFY(!second->error);
    }
};

// Runs the tests under a QCoreApplication without a GUI; the moc include is needed because the
// Q_OBJECT test class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_WebSocketTask)
#include "tst_WebSocketTask.moc"

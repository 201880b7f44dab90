#include "base/Async.h"
#include "platform/HttpTransport.h"
#include "platform/NetworkError.h"
#include "support/CompressedBody.h"
#include "support/EndlessBodyServer.h"
#include "support/FakeBackend.h"
#include "support/HttpAnswerText.h"
#include "support/RawReplyServer.h"
#include "support/TaskResult.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTest>
#include <QThread>

namespace {

std::optional<QByteArray> bodyFor(const QByteArray &method)
{
    if (method == "GET")
        return std::nullopt;
    return QByteArray(R"({"query":"mutation"})");
}

TaskResult<HttpReply> resultOf(TaskHandle<HttpReply> handle)
{
    return runTask([](TaskHandle<HttpReply> h) -> QCoro::Task<HttpReply> {
        HttpReply reply = co_await h.result();
        co_return reply;
    }(handle));
}

} // namespace

class tst_HttpTransport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void destroyedManagerEndsTheExchangeWithCancellation_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("GET") << QByteArray("GET");
        QTest::newRow("POST") << QByteArray("POST");
    }

    void destroyedManagerEndsTheExchangeWithCancellation()
    {
        QFETCH(QByteArray, method);
        FakeBackend backend;
        QVERIFY(backend.start());
        backend.route("*", QStringLiteral("/slow"), FakeResponse::hang());
        auto *manager = new QNetworkAccessManager();
        auto transport = std::make_shared<HttpTransport>(manager);
        QUrl url = backend.baseUrl();
        url.setPath(QStringLiteral("/slow"));
        auto exchange = spawnTask([transport, url, method](CancellationToken) {
            return transport->send(QNetworkRequest(url), method, bodyFor(method));
        });
        QVERIFY(FakeBackend::waitUntil([&] { return backend.requestCount(QStringLiteral("/slow")) == 1; }));

        delete manager;
        QVERIFY(FakeBackend::waitUntil([&] { return exchange.isFinished(); }));
        QVERIFY(resultOf(exchange).isCancellation());
        // A request on the gone manager ends the same way.
        QVERIFY(runTask(transport->send(QNetworkRequest(url), method, bodyFor(method))).isCancellation());
        QCOMPARE(backend.requestCount(QStringLiteral("/slow")), 1);
    }

    void bodiesAreCapped_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("announced"); // Content-Length sent, or the body ends with the connection
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("taken");
        const qint64 cap = 64 * 1024;
        for (const QByteArray method : {"GET", "POST"}) {
            const QByteArray prefix = method + ": ";
            QTest::newRow(prefix + "at the cap") << method << true << cap << true;
            QTest::newRow(prefix + "announced over the cap") << method << true << cap + 1 << false;
            QTest::newRow(prefix + "unannounced at the cap") << method << false << cap << true;
            QTest::newRow(prefix + "unannounced far over the cap") << method << false << 40 * cap << false;
        }
    }

    void bodiesAreCapped()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, announced);
        QFETCH(qint64, size);
        QFETCH(bool, taken);
        const QByteArray body(size, 'x');
        QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n";
        if (announced)
            reply += "Content-Length: " + QByteArray::number(size) + "\r\n";
        RawReplyServer server(reply + "\r\n" + body);
        QVERIFY(server.start());

        QNetworkAccessManager manager;
        HttpTransport transport(&manager);
        QCOMPARE(transport.maximumBodySize(), HttpTransport::defaultMaximumBodySize);
        transport.setMaximumBodySize(64 * 1024);
        const auto result = runTask(transport.send(QNetworkRequest(server.baseUrl()), method, bodyFor(method)));
        if (taken) {
            QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
            QCOMPARE(result.value->status, 200);
            QCOMPARE(result.value->body, body);
            return;
        }
        const auto error = result.errorAs<NetworkError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), NetworkError::Kind::responseTooLarge);
        QCOMPARE(error->message(), QStringLiteral("The server's reply is too large."));
    }

    void brokenBodiesAreNetworkFailures_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status"); // 0: a NetworkError is expected
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        const QByteArray gzipped = head + "Content-Encoding: gzip\r\nContent-Length: 31\r\n\r\n"
            + QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\xca\xcf\x56\xb2\x2a\x29\x2a\x4d\xad"
                         "\x05\x00\x90\x5f\xd4\xa7\x0b\x00\x00\x00", 31);
        for (const QByteArray method : {"GET", "POST"}) {
            const QByteArray prefix = method + ": ";
            QTest::newRow(prefix + "connection drops inside the body")
                << method << head + "Content-Length: 100\r\n\r\n{\"data\":{\"meetingSession\":" << 0;
            QTest::newRow(prefix + "compressed body that does not decompress")
                << method << head + "Content-Encoding: gzip\r\nContent-Length: 24\r\n\r\n"
                       + QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03not-deflate-data", 24) << 0;
            // A status with its whole body is an answer, whatever the status says.
            QTest::newRow(prefix + "complete error answer")
                << method << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone") << 404;
            QTest::newRow(prefix + "complete bad request")
                << method << QByteArray("HTTP/1.1 400 Bad Request\r\nContent-Length: 3\r\n\r\nbad") << 400;
            QTest::newRow(prefix + "error answer cut short")
                << method << QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 40\r\n\r\ndown") << 0;
            QTest::newRow(prefix + "refusal cut short")
                << method << QByteArray("HTTP/1.1 400 Bad Request\r\nContent-Length: 40\r\n\r\nbad") << 0;
            QTest::newRow(prefix + "unchanged answer without a body")
                << method << QByteArray("HTTP/1.1 304 Not Modified\r\nContent-Length: 40\r\n\r\n") << 304;
            QTest::newRow(prefix + "complete answer") << method << head + "Content-Length: 2\r\n\r\n{}" << 200;
            QTest::newRow(prefix + "chunked answer")
                << method << head + "Transfer-Encoding: chunked\r\n\r\n1;x=y\r\n{\r\n1\r\n}\r\n0\r\nTrailer: t\r\n\r\n" << 200;
            QTest::newRow(prefix + "interim answer before the final one")
                << method << "HTTP/1.1 100 Continue\r\n\r\n" + head + "Content-Length: 2\r\n\r\n{}" << 200;
            QTest::newRow(prefix + "connection closes before any answer") << method << QByteArray() << 0;
            QTest::newRow(prefix + "connection closes inside the status line") << method << QByteArray("HTTP/1.1 2") << 0;
            // The length a compressed body comes with counts its compressed bytes, here more
            // than the text they hold.
            QTest::newRow(prefix + "complete compressed answer") << method << gzipped << 200;
        }
        QTest::newRow("POST: head over 64 KiB in one write")
            << QByteArray("POST") << HttpAnswerText::withHeadOfSize(64 * 1024 + 1, "{}") << 0;
        QTest::newRow("POST: not HTTP") << QByteArray("POST") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << 0;
        // Qt's stack takes such a body for a whole one now and then; its own framing is out of reach.
        QTest::newRow("POST: chunked answer without its last chunk")
            << QByteArray("POST") << head + "Transfer-Encoding: chunked\r\n\r\n1\r\n{\r\n1\r\n}\r\n" << 0;
    }

    void brokenBodiesAreNetworkFailures()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        RawReplyServer server(reply);
        QVERIFY(server.start());
        QNetworkAccessManager manager;
        HttpTransport transport(&manager);
        const auto result = runTask(transport.send(QNetworkRequest(server.baseUrl()), method, bodyFor(method)));
        if (status != 0) {
            QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
            QCOMPARE(result.value->status, status);
            if (status == 200)
                QCOMPARE(result.value->body.right(1), QByteArray("}"));
            return;
        }
        const auto error = result.errorAs<NetworkError>();
        QVERIFY2(error, qPrintable(result.errorText()));
        QVERIFY(error->kind() != NetworkError::Kind::responseTooLarge);
    }

    // A gateway that passes the request on and loses the answer: the server has done the work.
    // Qt's HTTP stack sends such a request again on a new connection (4 times in all for a
    // status line cut short); a request that changes something must go out once per call.
    void unsafeRequestsReachTheServerOnce_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("reply");
        for (const QByteArray method : {"POST", "PUT", "PATCH", "DELETE"}) {
            QTest::newRow(method + ": closed unanswered") << method << QByteArray();
            QTest::newRow(method + ": closed inside the status line") << method << QByteArray("HTTP/1.1 2");
            QTest::newRow(method + ": closed inside the head") << method << QByteArray("HTTP/1.1 200 OK\r\nContent-");
        }
    }

    void unsafeRequestsReachTheServerOnce()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, reply);
        RawReplyServer server(reply);
        QVERIFY(server.start());
        QNetworkAccessManager manager;
        HttpTransport transport(&manager);
        for (int call = 1; call <= 2; ++call) {
            const auto result = runTask(transport.send(QNetworkRequest(server.baseUrl()), method, bodyFor(method)));
            const auto error = result.errorAs<NetworkError>();
            QVERIFY2(error, qPrintable(result.errorText()));
            QCOMPARE(error->kind(), NetworkError::Kind::connectionLost);
            // Whatever the stack below might still do on its own.
            QTest::qWait(50);
            QCOMPARE(server.requestCount(), call);
        }
    }

    // A server or gateway that compresses what it sends, asked or not.
    void compressedAnswersAreReadUnderTheCap_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("body"); // empty: too large
        const QByteArray text = QByteArray(R"({"data":{"summary":"Budget agreed."}})").repeated(50);
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        const QByteArray bomb = CompressedBody::gzip(QByteArray(1024 * 1024, ' '));
        for (const QByteArray method : {"GET", "POST"}) {
            const QByteArray prefix = method + ": ";
            const QByteArray gzipped = CompressedBody::gzip(text);
            QTest::newRow(prefix + "gzip") << method
                << head + "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(gzipped.size())
                       + "\r\n\r\n" + gzipped << text;
            QTest::newRow(prefix + "deflate, to the end of the connection")
                << method << head + "Content-Encoding: deflate\r\n\r\n" + CompressedBody::deflate(text) << text;
            QTest::newRow(prefix + "gzip in chunks")
                << method << head + "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
                       + QByteArray::number(gzipped.size(), 16) + "\r\n" + gzipped + "\r\n0\r\n\r\n" << text;
            // A kilobyte that stands for a megabyte: the cap is for what the body decodes to.
            QTest::newRow(prefix + "over the cap once decoded")
                << method << head + "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(bomb.size())
                       + "\r\n\r\n" + bomb << QByteArray();
        }
    }

    void compressedAnswersAreReadUnderTheCap()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, body);
        RawReplyServer server(reply);
        QVERIFY(server.start());
        QNetworkAccessManager manager;
        HttpTransport transport(&manager);
        transport.setMaximumBodySize(64 * 1024);
        const auto result = runTask(transport.send(QNetworkRequest(server.baseUrl()), method, bodyFor(method)));
        if (body.isEmpty()) {
            const auto error = result.errorAs<NetworkError>();
            QVERIFY2(error, qPrintable(result.errorText()));
            QCOMPARE(error->kind(), NetworkError::Kind::responseTooLarge);
            return;
        }
        QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
        QCOMPARE(result.value->status, 200);
        QCOMPARE(result.value->body, body);
    }

    // A fast server's body without end, while this thread is busy elsewhere: what the client
    // takes in stays near the cap, whatever the server could have sent meanwhile.
    void bodiesAreCappedWhileTheyArrive_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("coding");
        for (const QByteArray method : {"GET", "POST"}) {
            QTest::newRow(method + ": plain") << method << int(EndlessBodyServer::Coding::identity);
            QTest::newRow(method + ": gzip") << method << int(EndlessBodyServer::Coding::gzip);
        }
    }

    void bodiesAreCappedWhileTheyArrive()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, coding);
        EndlessBodyServer server{EndlessBodyServer::Coding(coding)};
        QVERIFY(server.start());
        QNetworkAccessManager manager;
        HttpTransport transport(&manager);
        constexpr qint64 cap = 1024 * 1024;
        transport.setMaximumBodySize(cap);
        const QUrl url = server.baseUrl();
        auto exchange = startTask([&transport, url, method] { return transport.send(QNetworkRequest(url), method, bodyFor(method)); });
        QVERIFY(QTest::qWaitFor([&] { return server.bytesSent() > 0; }, BusyMachine::stepLimitMs));
        // This thread reads nothing for a while, as one busy laying out a window would not.
        QThread::msleep(500);
        QVERIFY(QTest::qWaitFor([&] { return exchange->finished; }, 30000));
        const auto error = exchange->errorAs<NetworkError>();
        QVERIFY2(error, qPrintable(exchange->errorText()));
        QCOMPARE(error->kind(), NetworkError::Kind::responseTooLarge);
        // Besides the cap, what the system buffers between the two ends; the server would have
        // sent its whole 256 MiB.
        QVERIFY2(server.bytesSent() <= cap + 4 * 1024 * 1024, qPrintable(QString::number(server.bytesSent())));
    }

    // What a server or gateway sends compressed reads the same on Qt's road (GET) and on the
    // road of requests sent once (POST, read whole and a byte at a time): the same body, or a
    // failure of the same kind. A body cut short is left out: Qt's stack takes it for whole.
    void compressedBodiesReadAlikeOnBothRoads_data()
    {
        QTest::addColumn<QByteArray>("coding");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("announced"); // Content-Length sent, or the body ends with the connection
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QByteArray>("text"); // "": a failure; "too large": over the cap
        const QByteArray text = R"({"version":"1.5.0","displayVersion":"1.5"})";
        const qint64 cap = 64 * 1024;
        const QByteArray gzipped = CompressedBody::gzip(text);
        QTest::newRow("gzip") << QByteArray("gzip") << gzipped << true << cap << text;
        QTest::newRow("deflate") << QByteArray("deflate") << CompressedBody::deflate(text) << true << cap << text;
        QTest::newRow("deflate without its wrapping")
            << QByteArray("deflate") << CompressedBody::rawDeflate(text) << true << cap << text;
        QTest::newRow("deflate without its wrapping, to the end of the connection")
            << QByteArray("deflate") << CompressedBody::rawDeflate(text) << false << cap << text;
        QTest::newRow("bare deflate named gzip") << QByteArray("gzip") << CompressedBody::rawDeflate(text) << true << cap << text;
        QTest::newRow("gzip named deflate") << QByteArray("deflate") << gzipped << true << cap << text;
        QTest::newRow("gzip and a line break") << QByteArray("gzip") << gzipped + "\n" << true << cap << text;
        QTest::newRow("gzip and a line break, to the end of the connection")
            << QByteArray("gzip") << gzipped + "\n" << false << cap << text;
        QTest::newRow("deflate and a line break")
            << QByteArray("deflate") << CompressedBody::deflate(text) + "\n" << true << cap << text;
        QTest::newRow("bare deflate and a line break")
            << QByteArray("deflate") << CompressedBody::rawDeflate(text) + "\n" << true << cap << text;
        QTest::newRow("gzip members one after the other")
            << QByteArray("gzip") << CompressedBody::gzip(text.left(10)) + CompressedBody::gzip(text.mid(10)) << true
            << cap << text;
        QTest::newRow("gzip and CR LF") << QByteArray("gzip") << gzipped + "\r\n" << true << cap << QByteArray();
        QTest::newRow("gzip and more text") << QByteArray("gzip") << gzipped + "<!-- cached -->" << true << cap << QByteArray();
        QTest::newRow("plain text named gzip") << QByteArray("gzip") << text << true << cap << QByteArray();
        // Over the cap once decoded, and over a cap of 100 with the bytes that came, but broken
        // at its eleventh byte, long before either: broken, whether read in one piece or in many.
        QRandomGenerator random(66);
        QByteArray letters(400, Qt::Uninitialized);
        for (char &letter : letters)
            letter = char('a' + random.bounded(26));
        QByteArray broken = CompressedBody::gzip(letters);
        QVERIFY(broken.size() > 200);
        broken[10] = char(0xff);
        QTest::newRow("gzip broken partway, cap 100") << QByteArray("gzip") << broken << false << qint64(100) << QByteArray();
        QTest::newRow("gzip over the cap once decoded, cap 100")
            << QByteArray("gzip") << CompressedBody::gzip(letters) << false << qint64(100) << QByteArray("too large");
    }

    void compressedBodiesReadAlikeOnBothRoads()
    {
        QFETCH(QByteArray, coding);
        QFETCH(QByteArray, body);
        QFETCH(bool, announced);
        QFETCH(qint64, cap);
        QFETCH(QByteArray, text);
        QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: " + coding + "\r\n";
        if (announced)
            reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        reply += "Connection: close\r\n\r\n" + body;
        // Qt's stack reads what comes a few bytes at a time as it pleases (bare deflate may
        // then fail); it is asked with the answer whole.
        for (const auto &[method, pieceSize] : {std::pair<QByteArray, qsizetype>{"GET", 0}, {"POST", 0}, {"POST", 1}}) {
            RawReplyServer server(reply);
            server.setPieceSize(pieceSize);
            QVERIFY(server.start());
            QNetworkAccessManager manager;
            HttpTransport transport(&manager);
            transport.setMaximumBodySize(cap);
            const auto result = runTask(transport.send(QNetworkRequest(server.baseUrl()), method, bodyFor(method)));
            const QByteArray road = method + (pieceSize ? " a byte at a time" : " whole");
            const auto error = result.errorAs<NetworkError>();
            if (text.isEmpty() || text == "too large") {
                QVERIFY2(error, road.constData());
                QVERIFY2((error->kind() == NetworkError::Kind::responseTooLarge) == (text == "too large"),
                         qPrintable(road + ": " + result.errorText()));
                continue;
            }
            QVERIFY2(result.succeeded(), qPrintable(road + ": " + result.errorText()));
            QCOMPARE(result.value->body, text);
        }
    }

    // A compressed body that does not decode, from a server that keeps the connection open:
    // the exchange fails as soon as that is known, not when the time-out strikes.
    void undecodableBodyEndsTheExchange_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("GET") << QByteArray("GET");
        QTest::newRow("POST") << QByteArray("POST");
    }

    void undecodableBodyEndsTheExchange()
    {
        QFETCH(QByteArray, method);
        RawReplyServer server("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n"
                              + QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03not-deflate-data", 24));
        server.setLeavesOpen(true);
        QVERIFY(server.start());
        QNetworkAccessManager manager;
        HttpTransport transport(&manager);
        transport.setTimeout(std::chrono::seconds(60));
        const auto result = runTask(transport.send(QNetworkRequest(server.baseUrl()), method, bodyFor(method)));
        const auto error = result.errorAs<NetworkError>();
        QVERIFY2(error, qPrintable(result.errorText()));
        QCOMPARE(error->kind(), NetworkError::Kind::other);
    }

    // A server that sends its head a byte at a time, and servers that never get to the end of
    // an answer while keeping the connection open: each is read, or refused as soon as it
    // passes a limit, not when the time-out strikes.
    void slowAndEndlessAnswers_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<qsizetype>("pieceSize"); // 0: all at once
        QTest::addColumn<int>("status"); // 0: a NetworkError is expected
        QTest::newRow("60,000-byte head a byte at a time")
            << HttpAnswerText::withHeadOfSize(60000, "{}") << qsizetype(1) << 200;
        QTest::newRow("head over 64 KiB a few bytes at a time")
            << HttpAnswerText::withHeadOfSize(64 * 1024 + 1, "{}") << qsizetype(5) << 0;
        QTest::newRow("interim answers without end")
            << QByteArray("HTTP/1.1 103 Early Hints\r\nLink: </app.css>; rel=preload\r\n\r\n").repeated(40)
            << qsizetype(0) << 0;
        QByteArray trailers;
        for (int field = 0; field < 400; ++field)
            trailers += "X-Checksum-" + QByteArray::number(field) + ": 0\r\n";
        QTest::newRow("trailer fields without end")
            << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n" + trailers
            << qsizetype(0) << 0;
    }

    void slowAndEndlessAnswers()
    {
        QFETCH(QByteArray, reply);
        QFETCH(qsizetype, pieceSize);
        QFETCH(int, status);
        RawReplyServer server(reply);
        server.setPieceSize(pieceSize);
        server.setLeavesOpen(true);
        QVERIFY(server.start());
        QNetworkAccessManager manager;
        HttpTransport transport(&manager);
        transport.setTimeout(std::chrono::seconds(30));
        const auto result = runTask(transport.send(QNetworkRequest(server.baseUrl()), "POST", bodyFor("POST")));
        if (status != 0) {
            QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
            QCOMPARE(result.value->status, status);
            QCOMPARE(result.value->body, QByteArray("{}"));
            return;
        }
        const auto error = result.errorAs<NetworkError>();
        QVERIFY2(error, qPrintable(result.errorText()));
        QCOMPARE(error->code(), QNetworkReply::ProtocolFailure);
    }

    void unsafeRequestsGoOverTls()
    {
        RawReplyServer server("HTTP/1.1 201 Created\r\nContent-Length: 2\r\nSet-Cookie: crumb=1; Path=/\r\n\r\n{}");
        QVERIFY(server.startEncrypted());
        QNetworkAccessManager manager;
        HttpTransport transport(&manager);
        QNetworkRequest request(server.baseUrl());

        // A certificate nobody vouches for ends the exchange before anything is sent.
        const auto refused = runTask(transport.send(request, "POST", bodyFor("POST")));
        const auto error = refused.errorAs<NetworkError>();
        QVERIFY2(error, qPrintable(refused.errorText()));
        QCOMPARE(error->code(), QNetworkReply::SslHandshakeFailedError);
        QCOMPARE(server.requestCount(), 0);

        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificate(RawReplyServer::certificate());
        request.setSslConfiguration(trusting);
        const auto answered = runTask(transport.send(request, "POST", bodyFor("POST")));
        QVERIFY2(answered.succeeded(), qPrintable(answered.errorText()));
        QCOMPARE(answered.value->status, 201);
        QCOMPARE(answered.value->body, QByteArray("{}"));
        QCOMPARE(server.requestCount(), 1);
        // The cookie the answer set is the manager's, as for any other request.
        QCOMPARE(manager.cookieJar()->cookiesForUrl(server.baseUrl()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_HttpTransport)
#include "tst_HttpTransport.moc"

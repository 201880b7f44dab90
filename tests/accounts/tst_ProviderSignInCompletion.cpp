/*
 * Tests how sign-in flows receive a provider's answer through three receivers: a desktop callback
 * waiter that buffers a custom-scheme URL, a loopback HTTP server that catches the browser
 * redirect, and an Apple authorization session that turns a credential or an error into a result.
 * Each test starts a wait as a task with startWaiting or waitThenDelete. It then feeds the
 * receiver a URL, an HTTP request or an outcome, and reads the finished task with resultOf. Some
 * tests register receivers with an AuthService and check that cancelActiveAuthentication clears
 * every slot and ends each pending wait with a cancellation. Callers are shown deleting a receiver
 * as soon as its wait ends.
 */
#include "accounts/AppleAuthorizationController.h"
#include "accounts/AppleAuthorizationError.h"
#include "accounts/AppleAuthorizationSession.h"
#include "accounts/AuthService.h"
#include "accounts/DesktopOAuthCallbackWaiter.h"
#include "accounts/LoopbackOAuthRedirectServer.h"
#include "support/FakeBackend.h"
#include "support/TaskResult.h"
#include "support/TestAuth.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>

namespace {

// Stands in for the real controller and counts cancel calls, so a test can check how often the
// session passes a cancellation on to its controller.
class FakeAppleController final : public AppleAuthorizationController
{
public:
    int cancelCount = 0;
    void cancel() override { ++cancelCount; }
};

// Starts waiting and lets the event loop run until the wait has ended or the time is up.
template<typename T>
TaskHandle<T> startWaiting(std::function<QCoro::Task<T>()> wait)
{
    // The token is not used. No test here cancels through the handle, so each wait ends only
    // through its receiver or the service.
    return spawnTask([wait](CancellationToken) { return wait(); });
}

// Turns a finished or pending handle into a TaskResult, so a test can read either the value or the
// error the wait ended with.
template<typename T>
TaskResult<T> resultOf(TaskHandle<T> handle)
{
    // The inner coroutine awaits the handle and returns its value; runTask drives it, so an error
    // thrown by the wait becomes the TaskResult's error.
    return runTask([](TaskHandle<T> h) -> QCoro::Task<T> {
        T value = co_await h.result();
        co_return value;
    }(handle));
}

// Waits on a receiver and deletes it the moment the wait ends, as a sign-in flow that is
// done with its receiver would.
template<typename T, typename Receiver>
TaskHandle<T> waitThenDelete(Receiver *receiver, std::function<QCoro::Task<T>(Receiver *)> wait)
{
    return spawnTask([receiver, wait](CancellationToken) -> QCoro::Task<T> {
        // outcomeOf holds the wait's value or error, so the receiver can be deleted before
        // outcome.get() hands that value or error on to the caller.
        const TaskOutcome<T> outcome = co_await outcomeOf(wait(receiver));
        // This runs right after the receiver resumes the wait, so the receiver must not use itself
        // once it has delivered its outcome.
        delete receiver;
        co_return outcome.get();
    });
}

// Two passes of the event loop let queued work run, including work that the first pass queues,
// before a test inspects a receiver's buffer.
void spin()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

// Qt Test runs each private slot as a test case, and runs a slot that has a matching _data slot
// once per data row.
class tst_ProviderSignInCompletion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Both URLs arrive before anyone waits: only the first is kept, and a later wait takes it from
    // the buffer and leaves the buffer empty.
    void waiterKeepsTheFirstURL()
    {
        DesktopOAuthCallbackWaiter waiter;
        waiter.receive(QUrl(QStringLiteral("kavrel://auth/callback?code=first")));
        waiter.receive(QUrl(QStringLiteral("kavrel://auth/callback?code=second")));
        // The waiter applies received URLs on a later event-loop turn, so the buffer is only
        // filled after this.
        spin();
        const auto result = runTask(waiter.waitForCallback());
        QCOMPARE(result.value->query(), QStringLiteral("code=first"));
        QVERIFY(!waiter.bufferedCallbackURL());
    }

    // A caller that is already waiting gets the URL directly instead of the URL going to the
    // buffer.
    void waiterResumesAWaitingCaller()
    {
        DesktopOAuthCallbackWaiter waiter;
        auto wait = startWaiting<QUrl>([&waiter] { return waiter.waitForCallback(); });
        QVERIFY(waiter.isWaiting());
        waiter.receive(QUrl(QStringLiteral("kavrel://auth/callback?code=a&state=s")));
        QVERIFY(!wait.isFinished()); // applied on the waiter's next turn, never inside receive()
        // The wait finishes only once the event loop has run the waiter's queued delivery.
        QVERIFY(FakeBackend::waitUntil([&] { return wait.isFinished(); }));
        QCOMPARE(resultOf(wait).value->toString(), QStringLiteral("kavrel://auth/callback?code=a&state=s"));
        // A later URL lands in the now empty buffer.
        waiter.receive(QUrl(QStringLiteral("kavrel://auth/callback?code=b")));
        spin();
        // With no caller waiting now, the second URL goes to the buffer instead of being
        // delivered.
        QCOMPARE(waiter.bufferedCallbackURL()->query(), QStringLiteral("code=b"));
    }

    // After cancel the waiter stays ended: a late URL is not buffered, and a new wait fails with a
    // cancellation without running the event loop.
    void waiterEndsWithItsFirstError()
    {
        DesktopOAuthCallbackWaiter waiter;
        waiter.cancel();
        waiter.receive(QUrl(QStringLiteral("kavrel://auth/callback?code=late")));
        spin();
        QVERIFY(waiter.hasEnded());
        QVERIFY(!waiter.bufferedCallbackURL());
        QVERIFY(runTask(waiter.waitForCallback()).isCancellation());

        // The second waiter is cancelled while a caller is already waiting, so that pending wait
        // must also end with a cancellation.
        DesktopOAuthCallbackWaiter waiting;
        auto wait = startWaiting<QUrl>([&waiting] { return waiting.waitForCallback(); });
        waiting.cancel();
        QVERIFY(FakeBackend::waitUntil([&] { return wait.isFinished(); }));
        QVERIFY(resultOf(wait).isCancellation());
    }

    // urls is the list passed to handleCallbackURLs, matched is its expected return value, and
    // delivered is what the active waiter should end up buffering.
    void callbackRouting_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<bool>("matched");
        QTest::addColumn<QString>("delivered"); // empty: nothing delivered

        QTest::newRow("callback with query") << QStringList{QStringLiteral("kavrel://auth/callback?code=1&state=x")} << true
                                             << "kavrel://auth/callback?code=1&state=x";
        // Scheme and host match regardless of case and are delivered in lower case, while the path
        // compares with case, as the next row shows.
        QTest::newRow("scheme and host in capitals") << QStringList{QStringLiteral("KAVREL://AUTH/callback")} << true << "kavrel://auth/callback";
        QTest::newRow("path differs in case") << QStringList{QStringLiteral("kavrel://auth/Callback")} << false << "";
        // The microsoft completion path counts as handled but does not wake the desktop waiter.
        QTest::newRow("microsoft completion wakes nobody") << QStringList{QStringLiteral("kavrel://auth/microsoft/complete?x=1")} << true << "";
        // The https URL does not match, the microsoft completion does, and the auth callback after
        // it is never delivered.
        QTest::newRow("first match wins")
            << QStringList{QStringLiteral("https://example.test/callback"), QStringLiteral("kavrel://auth/microsoft/complete"),
                           QStringLiteral("kavrel://auth/callback?code=2")}
            << true << "";
        // A different host, or no host at all, leaves the whole list unmatched.
        QTest::newRow("other host") << QStringList{QStringLiteral("kavrel://settings/callback")} << false << "";
        QTest::newRow("no host") << QStringList{QStringLiteral("kavrel:/callback")} << false << "";
    }

    void callbackRouting()
    {
        QFETCH(QStringList, urls);
        QFETCH(bool, matched);
        QFETCH(QString, delivered);
        auto service = TestAuth::signedInService(QUrl(QStringLiteral("http://127.0.0.1:1")));
        auto *waiter = new DesktopOAuthCallbackWaiter();
        // Makes this waiter the service's active one, so that matched auth callbacks are delivered
        // to it.
        service->setActiveDesktopCallbackWaiter(waiter);
        QList<QUrl> list;
        for (const QString &url : urls)
            list.append(QUrl(url));
        QCOMPARE(service->handleCallbackURLs(list), matched);
        spin();
        // An empty QUrl means nothing was buffered, which lines up with the empty delivered
        // column.
        QCOMPARE(waiter->bufferedCallbackURL().value_or(QUrl()).toString(), delivered);

        // Without a waiter a callback still matches and is dropped.
        auto bare = TestAuth::signedInService(QUrl(QStringLiteral("http://127.0.0.1:1")));
        QCOMPARE(bare->handleCallbackURLs(list), matched);
    }

    // A request for another path gets a 404 and the server keeps listening. The callback path gets
    // a 200, ends the wait with the full URL and stops the listener.
    void loopbackServerReceivesTheRedirect()
    {
        LoopbackOAuthRedirectServer server(QStringLiteral("/oauth/callback"));
        QVERIFY(server.start());
        QVERIFY(server.port() != 0);
        auto wait = startWaiting<QUrl>([&server] { return server.waitForCallback(); });

        QNetworkAccessManager manager;
        QUrl other = server.redirectURL();
        other.setPath(QStringLiteral("/favicon.ico"));
        // unique_ptr owns the reply, which QNetworkAccessManager::get leaves to the caller.
        std::unique_ptr<QNetworkReply> miss(manager.get(QNetworkRequest(other)));
        QVERIFY(FakeBackend::waitUntil([&] { return miss->isFinished(); }));
        QCOMPARE(miss->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        QVERIFY(server.isListening());

        QUrl redirect = server.redirectURL();
        // The %2F must stay encoded. Comparing FullyEncoded forms shows the server hands back the
        // query as sent, not decoded.
        redirect.setQuery(QStringLiteral("code=abc%2Fdef&state=xyz"));
        std::unique_ptr<QNetworkReply> hit(manager.get(QNetworkRequest(redirect)));
        QVERIFY(FakeBackend::waitUntil([&] { return wait.isFinished() && hit->isFinished(); }));
        QCOMPARE(hit->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        const auto result = resultOf(wait);
        QCOMPARE(result.value->toString(QUrl::FullyEncoded), redirect.toString(QUrl::FullyEncoded));
        // One accepted redirect is enough to stop listening.
        QVERIFY(!server.isListening());
    }

    void loopbackServerListensOnLoopbackOnly()
    {
        LoopbackOAuthRedirectServer server(QStringLiteral("/cb"));
        QVERIFY(server.start());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        // stepLimitMs bounds how long the connect may take.
        QVERIFY(socket.waitForConnected(BusyMachine::stepLimitMs));
        QCOMPARE(socket.peerAddress(), QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(server.redirectURL().host(), QStringLiteral("127.0.0.1"));
    }

    // A later finishCallback replaces the buffered URL even after listening has stopped, and a new
    // wait returns that URL at once.
    void loopbackServerKeepsTheLastOutcome()
    {
        LoopbackOAuthRedirectServer server(QStringLiteral("/cb"));
        QVERIFY(server.start());
        server.finishCallback(QUrl(QStringLiteral("http://127.0.0.1/cb?code=1")));
        QVERIFY(!server.isListening());
        server.finishCallback(QUrl(QStringLiteral("http://127.0.0.1/cb?code=2")));
        QCOMPARE(server.bufferedCallbackURL()->query(), QStringLiteral("code=2"));
        QCOMPARE(runTask(server.waitForCallback()).value->query(), QStringLiteral("code=2"));
    }

    void cancelPathEndsEveryReceiver()
    {
        auto service = TestAuth::signedInService(QUrl(QStringLiteral("http://127.0.0.1:1")));
        auto *server = new LoopbackOAuthRedirectServer(QStringLiteral("/cb"));
        QVERIFY(server->start());
        auto *waiter = new DesktopOAuthCallbackWaiter();
        auto *apple = new AppleAuthorizationSession(QStringLiteral("nonce"), QStringLiteral("state"));
        FakeAppleController controller;
        // The session holds the controller only by pointer; the controller on the stack outlives
        // the session's use of it in this test.
        apple->setController(&controller);
        service->setActiveRedirectServer(server);
        service->setActiveDesktopCallbackWaiter(waiter);
        service->setActiveAppleAuthorizationSession(apple);
        auto serverWait = startWaiting<QUrl>([server] { return server->waitForCallback(); });
        auto waiterWait = startWaiting<QUrl>([waiter] { return waiter->waitForCallback(); });
        auto appleWait = startWaiting<AppleAuthorizationResult>([apple] { return apple->waitForResult(); });

        // One call clears all three active slots; each receiver's pending wait then ends with a
        // cancellation.
        service->cancelActiveAuthentication();
        QVERIFY(!service->activeRedirectServer());
        QVERIFY(!service->activeDesktopCallbackWaiter());
        QVERIFY(!service->activeAppleAuthorizationSession());
        QVERIFY(FakeBackend::waitUntil([&] { return serverWait.isFinished() && waiterWait.isFinished() && appleWait.isFinished(); }));
        QVERIFY(resultOf(serverWait).isCancellation());
        QVERIFY(resultOf(waiterWait).isCancellation());
        QVERIFY(resultOf(appleWait).isCancellation());
        // The controller is cancelled once, not once per wait or per call path.
        QCOMPARE(controller.cancelCount, 1);
    }

    void callersMayDeleteTheReceiverWhenTheirWaitEnds()
    {
        std::function<QCoro::Task<QUrl>(LoopbackOAuthRedirectServer *)> serverWait =
            [](LoopbackOAuthRedirectServer *server) { return server->waitForCallback(); };

        // A redirect delivered directly, and one that arrives from the browser.
        auto *direct = new LoopbackOAuthRedirectServer(QStringLiteral("/cb"));
        QVERIFY(direct->start());
        auto directWait = waitThenDelete<QUrl>(direct, serverWait);
        // finishCallback resumes a wait that deletes the server, so finishCallback must return
        // without touching the server afterwards.
        direct->finishCallback(QUrl(QStringLiteral("http://127.0.0.1/cb?code=1")));
        QCOMPARE(resultOf(directWait).value->query(), QStringLiteral("code=1"));

        auto *browserTarget = new LoopbackOAuthRedirectServer(QStringLiteral("/cb"));
        QVERIFY(browserTarget->start());
        auto browserWait = waitThenDelete<QUrl>(browserTarget, serverWait);
        QNetworkAccessManager manager;
        QUrl redirect = browserTarget->redirectURL();
        redirect.setQuery(QStringLiteral("code=2"));
        // The reply is kept alive but not checked; only the wait's result matters, and the server
        // is deleted once that wait ends.
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(redirect)));
        QVERIFY(FakeBackend::waitUntil([&] { return browserWait.isFinished(); }));
        QCOMPARE(resultOf(browserWait).value->query(), QStringLiteral("code=2"));

        // The cancel path.
        auto service = TestAuth::signedInService(QUrl(QStringLiteral("http://127.0.0.1:1")));
        auto *server = new LoopbackOAuthRedirectServer(QStringLiteral("/cb"));
        QVERIFY(server->start());
        auto *apple = new AppleAuthorizationSession(QStringLiteral("nonce"), QStringLiteral("state"));
        service->setActiveRedirectServer(server);
        service->setActiveAppleAuthorizationSession(apple);
        // The service still points at server and apple while these waits are pending, and each
        // wait deletes its receiver when it ends.
        auto cancelledServerWait = waitThenDelete<QUrl>(server, serverWait);
        std::function<QCoro::Task<AppleAuthorizationResult>(AppleAuthorizationSession *)> appleWait =
            [](AppleAuthorizationSession *session) { return session->waitForResult(); };
        auto cancelledAppleWait = waitThenDelete<AppleAuthorizationResult>(apple, appleWait);
        // The cancel must end both waits in a way that lets the receivers be deleted while the
        // service is still inside this call.
        service->cancelActiveAuthentication();
        QVERIFY(resultOf(cancelledServerWait).isCancellation());
        QVERIFY(resultOf(cancelledAppleWait).isCancellation());
        // Runs any work queued during the cancel after both receivers are gone.
        spin();
    }

    // Two waits on one receiver both get the same outcome.
    void secondWaiterJoinsTheFirst()
    {
        LoopbackOAuthRedirectServer server(QStringLiteral("/cb"));
        auto first = startWaiting<QUrl>([&server] { return server.waitForCallback(); });
        auto second = startWaiting<QUrl>([&server] { return server.waitForCallback(); });
        server.finishCallback(QUrl(QStringLiteral("http://127.0.0.1/cb?code=x")));
        // The server resumes its waiters inside finishCallback, so both tasks are done without an
        // event-loop turn, even though this server was never started.
        QVERIFY(first.isFinished());
        QVERIFY(second.isFinished());
        QCOMPARE(resultOf(first).value->query(), QStringLiteral("code=x"));
        QCOMPARE(resultOf(second).value->query(), QStringLiteral("code=x"));

        DesktopOAuthCallbackWaiter waiter;
        auto one = startWaiting<QUrl>([&waiter] { return waiter.waitForCallback(); });
        auto two = startWaiting<QUrl>([&waiter] { return waiter.waitForCallback(); });
        waiter.cancel();
        // The desktop waiter ends its waits on a later turn, so waitUntil is needed here.
        QVERIFY(FakeBackend::waitUntil([&] { return one.isFinished() && two.isFinished(); }));
        QVERIFY(resultOf(one).isCancellation());
        QVERIFY(resultOf(two).isCancellation());
    }

    void appleOutcomes_data()
    {
        // scenario picks a branch of the switch in appleOutcomes; expected picks which assertion
        // is checked.
        QTest::addColumn<int>("scenario");
        QTest::addColumn<QString>("expected"); // "ok", "cancel", "mismatch", "invalid", "passthrough"
        // In the authorization error domain, code 1001 ends the wait as a cancellation, while 1000
        // in the next row is handed on as the same error.
        QTest::newRow("user closed the sheet") << 0 << "cancel";
        QTest::newRow("other controller error") << 1 << "passthrough";
        // The credential's state must equal the session's "state-1"; a missing state or a
        // different one both count as a mismatch.
        QTest::newRow("credential without state") << 2 << "mismatch";
        QTest::newRow("credential with another state") << 3 << "mismatch";
        // An authorization with no Apple ID credential is an invalid response.
        QTest::newRow("not an Apple ID credential") << 4 << "invalid";
        // A credential with no name and no e-mail still succeeds.
        QTest::newRow("no name, no e-mail") << 5 << "ok";
    }

    void appleOutcomes()
    {
        QFETCH(int, scenario);
        QFETCH(QString, expected);
        AppleAuthorizationSession session(QStringLiteral("nonce"), QStringLiteral("state-1"));
        // The wait starts before any outcome, so each scenario resumes an already waiting caller.
        auto wait = startWaiting<AppleAuthorizationResult>([&session] { return session.waitForResult(); });
        AppleIDCredential credential;
        credential.state = QStringLiteral("state-1");
        credential.identityToken = QByteArray("id-token");
        credential.authorizationCode = QByteArray("\xff\xfe"); // not UTF-8
        AppleAuthorization authorization;
        authorization.appleIDCredential = credential;
        switch (scenario) {
        case 0:
            session.didCompleteWithError(std::make_exception_ptr(
                AppleAuthorizationError(QString::fromLatin1(AppleAuthorizationError::authorizationErrorDomain), 1001, QStringLiteral("canceled"))));
            break;
        case 1:
            session.didCompleteWithError(std::make_exception_ptr(
                AppleAuthorizationError(QString::fromLatin1(AppleAuthorizationError::authorizationErrorDomain), 1000, QStringLiteral("unknown"))));
            break;
        case 2:
            // The copy stored in authorization is changed, not the local credential.
            authorization.appleIDCredential->state.reset();
            session.didCompleteWithAuthorization(authorization);
            break;
        case 3:
            authorization.appleIDCredential->state = QStringLiteral("state-2");
            session.didCompleteWithAuthorization(authorization);
            break;
        case 4:
            authorization.appleIDCredential.reset();
            session.didCompleteWithAuthorization(authorization);
            break;
        case 5:
            session.didCompleteWithAuthorization(authorization);
            break;
        }
        // Anything after the first outcome changes nothing.
        session.didCompleteWithError(std::make_exception_ptr(CancellationError()));
        // The session resumes the waiter inside didComplete…, so the task has finished without
        // running the event loop.
        QVERIFY(wait.isFinished());
        const auto result = resultOf(wait);
        if (expected == QLatin1String("ok")) {
            QCOMPARE(result.value->idToken, std::optional<QString>(QStringLiteral("id-token")));
            // The authorization code bytes are not UTF-8, so the result carries no authorization
            // code instead of failing the sign-in.
            QVERIFY(!result.value->authorizationCode);
            QVERIFY(!result.value->firstName && !result.value->lastName && !result.value->email);
        } else if (expected == QLatin1String("cancel")) {
            QVERIFY(result.isCancellation());
        } else if (expected == QLatin1String("mismatch")) {
            QCOMPARE(result.errorAs<AuthServiceError>()->errorCase(), AuthServiceError::Case::callbackStateMismatch);
        } else if (expected == QLatin1String("invalid")) {
            QCOMPARE(result.errorAs<AuthServiceError>()->errorCase(), AuthServiceError::Case::invalidResponse);
        } else {
            // The passthrough case keeps its error type and code 1000.
            QCOMPARE(result.errorAs<AppleAuthorizationError>()->code(), 1000);
        }
    }
};

// QTEST_GUILESS_MAIN runs these tests under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(tst_ProviderSignInCompletion)
#include "tst_ProviderSignInCompletion.moc"

#pragma once

#include <QByteArray>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

class KavrelCopyState;
class QLocalSocket;

// One running program per user. The first start listens on a local socket in the user's
// runtime folder that only the same user can open; a later start hands its URLs (or, without
// any, a reopen request) to it and ends. Requests are one line each and capped in length; a
// peer running as another user, an over-long or malformed request is dropped. A start talks only
// to a listener of its own user: someone else's counts as no running copy.
//
// Each request is answered with one line: "ok" when it was taken, "quitting" from a program on
// its way out, which takes nothing. A start answered "quitting" (or not at all: the program
// ended before it read the request) waits for that process to end and starts as usual then.
// A copy answers only once its event loop runs and is through with the work of its start; until
// then it says it is starting (a lock it holds beside the socket from before it listens), and a
// start meanwhile waits for it, however long a busy machine makes its start, and hands over then;
// so too while the copy answers the starts that came before it. A start left unanswered after
// the copy's start, while the copy answered nobody for a whole wait and the connection stays open
// (the program hangs, or its process is stopped), is not counted as handed over: the user is
// told, and nothing else opens.
class KavrelSingleInstance final : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype maximumRequestBytes = 16 * 1024;

    enum class StartResult {
        run,
        handedOver,
        failed,
        unanswered, // a copy holds the socket open but did not answer the request
    };

    struct Handover
    {
        enum class Outcome {
            delivered,  // taken
            declined,   // the program is on its way out, or ended before it read the request
            unanswered, // connected, but no answer in time: the program hangs or is stopped
            failed,     // nobody to hand it to, or it could not be sent
            otherUser,  // the listener runs as another user: nothing was sent to it
        };
        Outcome outcome = Outcome::failed;
        // The process that listens on the socket; 0 when unknown.
        qint64 processId = 0;
        // Unanswered: the connection, still open, on which the answer may come yet.
        std::shared_ptr<QLocalSocket> connection;
    };

    explicit KavrelSingleInstance(QString socketPath, QObject *parent = nullptr);
    ~KavrelSingleInstance() override;

    // "<runtime folder>/<bundle id>.instance", in a runtime folder that is the user's alone; in
    // a folder of that name in the user's cache folder where there is none. Never in a folder
    // someone else owns or may enter: empty when there is no such folder (the program then runs
    // on its own).
    static QString defaultSocketPath();
    // The arguments that are URLs with a scheme (options and plain words are left out).
    static QList<QUrl> urlsFromArguments(const QStringList &arguments);

    enum class ListenResult { listening, anotherInstanceRuns, unavailable };

    // Becomes the first instance, unless another instance of the same user answers on the
    // socket. A socket file left behind by a crashed instance, or held by another user, is
    // replaced where this user may remove it. Without a usable socket the program runs
    // on its own (unavailable).
    ListenResult listen();
    bool isListening() const;

    // The start of the program: listens as the first instance (run; so too when no socket is
    // usable), or hands the URLs over to the running one (handedOver). A program on its way out
    // is waited for, at most `quitWaitLimit`, and then the start is tried once more; failed when
    // the request could not be handed over or that program did not end; unanswered when the
    // running program took the connection but did not answer within `answerLimit` of its start
    // (a copy still starting is waited for). A listener of another user is not a running
    // program: the start runs. Used before the event loop runs: it blocks.
    StartResult start(const QList<QUrl> &urls, std::chrono::milliseconds quitWaitLimit,
                      std::chrono::milliseconds answerLimit = std::chrono::milliseconds(2000));
    // After an unanswered start: the process that holds the socket, 0 when unknown. Should it
    // answer after all once the event loop runs, requestTakenLate() says so.
    qint64 unansweredProcessId() const { return m_unansweredProcessId; }

    // Hands the URLs (a reopen request when empty) to the running instance, with the start's
    // activation token when it has one; nothing to a listener of another user. Used before the
    // event loop runs, so it waits for the socket and its answer.
    static Handover forward(const QString &socketPath, const QList<QUrl> &urls,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(2000),
                            const QString &activationToken = QString());
    // Waits until the process has ended, at most `limit`; true when it has.
    static bool waitForProcessEnd(qint64 processId, std::chrono::milliseconds limit);

    // The program is quitting: from now on requests are answered "quitting" and not acted on.
    void setQuitting();
    bool isQuitting() const { return m_quitting; }

    // How long a connection may take to send its request.
    void setRequestTimeLimit(std::chrono::milliseconds limit) { m_requestTimeLimit = limit; }
    // The desktop's activation token this start was given: handed over with its request, so that
    // the running copy's window comes forward in its place.
    void setActivationToken(const QString &token) { m_activationToken = token; }

Q_SIGNALS:
    // Comes before the request it was handed over with.
    void activationTokenReceived(const QString &token);
    void urlsReceived(const QList<QUrl> &urls);
    void reopenRequested();
    // After an unanswered start: the running copy answered after all, and took the request.
    void requestTakenLate();

private:
    void acceptConnections();
    void handleRequest(QByteArray line);
    void awaitLateAnswer(std::shared_ptr<QLocalSocket> connection);

    QString m_socketPath;
    std::unique_ptr<QLocalServer> m_server;
    // What this copy tells the starts that wait on it, while it listens.
    std::unique_ptr<KavrelCopyState> m_copyState;
    std::chrono::milliseconds m_requestTimeLimit{5000};
    bool m_quitting = false;
    qint64 m_unansweredProcessId = 0;
    QString m_activationToken;
    std::shared_ptr<QLocalSocket> m_unansweredConnection;
};

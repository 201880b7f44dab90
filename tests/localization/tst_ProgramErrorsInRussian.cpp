// Every error text the program writes itself reads in Russian on a Russian screen, including
// the ones that wrap another error. The errors are the real ones, every case of each; what a
// server says stands in them as Cyrillic text, so any Latin word left over is ours.

#include "accounts/AuthServiceError.h"
#include "accounts/KavrelBackendProxyError.h"
#include "audio/AudioStatusError.h"
#include "audio/MicrophoneCaptureError.h"
#include "audio/SystemAudioCaptureError.h"
#include "base/Json.h"
#include "base/KavrelError.h"
#include "localization/KavrelLocalizationStore.h"
#include "platform/NetworkError.h"
#include "platform/UserDefaults.h"
#include "platform/WebSocketError.h"
#include "platform/WebSocketOpenError.h"
#include "services/DeepSeekAnswerAssistError.h"
#include "services/DeepSeekMeetingProtocolError.h"
#include "services/DeepSeekSummaryError.h"
#include "services/KavrelBillingServiceError.h"
#include "services/KavrelUpdaterError.h"
#include "speech/DeepSeekTranslationError.h"
#include "speech/DeepgramLiveTranscriptionError.h"
#include "speech/DeepgramWebSocketOpenError.h"
#include "speech/TranslationV2WebSocketOpenError.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace {

// Cyrillic on purpose: server text copied into a message never matches the Latin check, so any run
// of Latin letters that survives must come from the program's own wording.
const QString serverWords = QStringLiteral("сервер ответил отказом");

// Wraps an error as a std::exception_ptr so the wrapping errors below (requestFailed, transport,
// sendFailed) receive a real inner error whose text must read in Russian too.
template <typename Error>
std::exception_ptr pointer(Error error)
{
    return std::make_exception_ptr(std::move(error));
}

// What may stay Latin in a Russian error line: names and abbreviations a Russian text uses as
// they are.
QString withoutNames(QString text)
{
    // Built once and reused across rows; the word boundaries remove a name only as a whole word,
    // so "HTTPS" stays intact and still fails the check.
    static const QRegularExpression names(
        QStringLiteral("\\b(?:WebSocket|HTTP|OAuth|ID|M4A|PCM|AI|GraphQL|Google|Microsoft|Apple)\\b"));
    // The Cyrillic product name is taken out first, then every allowed Latin name; whatever
    // remains goes to the two-letter Latin check.
    return text.remove(QStringLiteral("КАВРЕЛ")).remove(names);
}

} // namespace

// Data-driven Qt test: readsInRussian_data fills one row per error text, and QtTest runs
// readsInRussian once per row with that row's message.
class tst_ProgramErrorsInRussian : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsInRussian_data();
    void readsInRussian();
};

// Rows hold only the English message() of each error; localization happens in the test function,
// so a failure names the row tag and both texts.
void tst_ProgramErrorsInRussian::readsInRussian_data()
{
    QTest::addColumn<QString>("message");
    // Takes the base KavrelError by const reference, so every error type below passes straight in;
    // qPrintable's temporary only has to live through the newRow call.
    const auto row = [](const QString &tag, const KavrelError &error) {
        QTest::newRow(qPrintable(tag)) << error.message();
    };

    // CancellationError carries no detail, so this row checks its fixed text alone.
    row(QStringLiteral("cancelled"), CancellationError());
    // Where in the data is the data's own name (the path), and it stays as it is.
    for (const char *reason : {"missing key", "null value for a required key", "expected an object", "expected an array",
                               "expected a string", "expected an integer", "expected a number", "expected a boolean",
                               "is empty", "Expiry out of range."})
        row(QStringLiteral("json ") + QLatin1String(reason), JsonDecodeError(QString(), QString::fromLatin1(reason)));
    // The server-like text sits inside the quotes of the reason, checking that the wording around
    // a quoted value is translated while the value stays as given.
    row(QStringLiteral("json invalid date"), JsonDecodeError(QString(), QStringLiteral("invalid date \"%1\"").arg(serverWords)));
    // Walks every Kind from 0 through other, which assumes the enumerators are contiguous from 0
    // with other last; a kind declared after other would be skipped. Each kind is tried with an
    // empty detail and with server text.
    for (int kind = 0; kind <= int(NetworkError::Kind::other); ++kind) {
        row(QStringLiteral("network %1").arg(kind), NetworkError(NetworkError::Kind(kind), QNetworkReply::UnknownNetworkError, QString()));
        row(QStringLiteral("network %1 detail").arg(kind),
            NetworkError(NetworkError::Kind(kind), QNetworkReply::UnknownNetworkError, serverWords));
    }
    row(QStringLiteral("websocket connect"), WebSocketError::cannotConnect(serverWords));
    // 403 gives a status to show; the next row's 0 covers the wording used when no HTTP status is
    // known.
    row(QStringLiteral("websocket rejected"), WebSocketError::upgradeRejected(403, serverWords));
    row(QStringLiteral("websocket rejected without status"), WebSocketError::upgradeRejected(0, serverWords));
    row(QStringLiteral("websocket handshake"), WebSocketError::handshakeFailed(serverWords));
    row(QStringLiteral("websocket lost"), WebSocketError::connectionLost());
    row(QStringLiteral("websocket closed"), WebSocketError::closed(1011, QString()));
    row(QStringLiteral("websocket closed with reason"), WebSocketError::closed(1011, serverWords));
    row(QStringLiteral("websocket not connected"), WebSocketError::notConnected());
    // The size limit appears in the text as digits, which the Latin check ignores.
    row(QStringLiteral("websocket too large"), WebSocketError::messageTooLarge(1048576));
    row(QStringLiteral("websocket other"), WebSocketError::other(serverWords));
    row(QStringLiteral("websocket other bare"), WebSocketError::other(QString()));
    // std::nullopt exercises the close wording with no reason at all, as distinct from the next
    // row's Cyrillic reason.
    row(QStringLiteral("open closed"), WebSocketOpenError::closed(1008, std::nullopt));
    row(QStringLiteral("open closed with reason"), WebSocketOpenError::closed(1008, serverWords));
    // The inner WebSocketError's text ends up inside the outer message, so both layers have to
    // come out Russian.
    row(QStringLiteral("open transport"), WebSocketOpenError::transport(WebSocketError::connectionLost()));
    row(QStringLiteral("open timed out"), WebSocketOpenError::timedOut());

    // userCancelled is taken as the last case; every case from 0 up to it gets a row.
    for (int c = 0; c <= int(AuthServiceError::Case::userCancelled); ++c) {
        const auto errorCase = AuthServiceError::Case(c);
        // The server's own refusal is shown as it comes.
        const bool serversWords = errorCase == AuthServiceError::Case::callbackReturnedError
                                  || errorCase == AuthServiceError::Case::requestFailed;
        row(QStringLiteral("auth %1").arg(c), AuthServiceError(errorCase, serversWords ? serverWords : QStringLiteral("сервер.рф")));
    }
    // Loops up to invalidResponse as the last case, each with server text as detail.
    for (int c = 0; c <= int(KavrelBackendProxyError::Case::invalidResponse); ++c)
        row(QStringLiteral("proxy %1").arg(c), KavrelBackendProxyError(KavrelBackendProxyError::Case(c), serverWords));
    for (int c = 0; c <= int(KavrelBillingServiceError::Case::invalidResponse); ++c)
        row(QStringLiteral("billing %1").arg(c), KavrelBillingServiceError(KavrelBillingServiceError::Case(c), serverWords));

    // Each updater case gets the same status 503, which shows up only as digits.
    for (int c = 0; c <= int(KavrelUpdaterError::Case::unreadableVersion); ++c)
        row(QStringLiteral("updater %1").arg(c), KavrelUpdaterError(KavrelUpdaterError::Case(c), 503));

    // One shared exception_ptr to a refused-connection error, reused as the inner cause for every
    // wrapper that takes a pointer below.
    const std::exception_ptr offline = pointer(NetworkError(NetworkError::Kind::cannotConnect, QNetworkReply::ConnectionRefusedError, QString()));
    row(QStringLiteral("summary failed"), DeepSeekSummaryError::requestFailed(offline));
    row(QStringLiteral("summary empty"), DeepSeekSummaryError::invalidResponse());
    row(QStringLiteral("summary cut"), DeepSeekSummaryError::incompleteResponse());
    row(QStringLiteral("protocol failed"), DeepSeekMeetingProtocolError::requestFailed(offline));
    row(QStringLiteral("protocol empty"), DeepSeekMeetingProtocolError::invalidResponse());
    row(QStringLiteral("protocol cut"), DeepSeekMeetingProtocolError::incompleteResponse());
    // Wraps a proxy error rather than a network one, so the sign-in wording is also checked when
    // it is nested.
    row(QStringLiteral("answer failed"), DeepSeekAnswerAssistError::requestFailed(pointer(KavrelBackendProxyError::authenticationRequired())));
    row(QStringLiteral("answer empty"), DeepSeekAnswerAssistError::invalidResponse());

    // The English text here is the program's own status wording and must be replaced; -3 is just a
    // status number carried along.
    row(QStringLiteral("audio status"), AudioStatusError(QStringLiteral("The app could not switch to the selected microphone."), -3));
    for (int c = 0; c <= int(MicrophoneCaptureError::Case::audioServerUnavailable); ++c)
        row(QStringLiteral("microphone %1").arg(c), MicrophoneCaptureError(MicrophoneCaptureError::Case(c), serverWords));
    for (int c = 0; c <= int(SystemAudioCaptureError::Case::audioFileLost); ++c) {
        const auto errorCase = SystemAudioCaptureError::Case(c);
        // These two cases take a text detail; every other case takes the numeric status -50.
        if (errorCase == SystemAudioCaptureError::Case::failedToPrepareOutputDirectory
            || errorCase == SystemAudioCaptureError::Case::audioFileLost)
            row(QStringLiteral("system audio %1").arg(c), SystemAudioCaptureError(errorCase, serverWords));
        else
            row(QStringLiteral("system audio %1").arg(c), SystemAudioCaptureError(errorCase, qint32(-50)));
    }
    // A recording stopped by the disk: the notice at once, with the reason the system gives or
    // the error itself, and the stop's message naming the file kept (a path of Cyrillic words).
    for (const qint32 status : {-ENOSPC, -EDQUOT, -EFBIG, -EROFS, -EIO, -ETIMEDOUT, qint32(-50)}) {
        // Built for each negative errno plus -50, so the reason wording is checked for several
        // system causes and for the fallback of a bare number.
        const SystemAudioCaptureError failure = SystemAudioCaptureError::failedToWriteAudioFile(status);
        // Pushed directly instead of through row, because the stop notice is the fixed prefix
        // joined to reason(), not the error's message().
        QTest::newRow(qPrintable(QStringLiteral("recording stopped %1").arg(status))) << QStringLiteral("Recording stopped: ") + failure.reason();
    }
    // The kept-file path is entirely Cyrillic, so only the surrounding wording can trip the check.
    row(QStringLiteral("recording kept"),
        SystemAudioCaptureError::failedToWriteAudioFile(-ENOSPC).withKeptFile(QStringLiteral("/дом/Загрузки/КАВРЕЛ/запись.m4a")));
    // The lost-file variant names only the folder, checking the second ending of the same disk
    // failure.
    row(QStringLiteral("recording lost"),
        SystemAudioCaptureError::failedToWriteAudioFile(-ENOSPC).withLostFile(QStringLiteral("/дом/Загрузки/КАВРЕЛ")));
    // The recordings folder refused, as the folder check words it.
    for (const QString &why : {QStringLiteral("/дом/Загрузки/КАВРЕЛ belongs to another user of this computer."),
                               QStringLiteral("Other users may write in /дом/Загрузки/КАВРЕЛ, and it could not be closed to them."),
                               QStringLiteral("Other users may use /дом/Загрузки/КАВРЕЛ (mode 1777).")})
        row(QStringLiteral("recordings folder: %1").arg(why.section(QLatin1Char(' '), 0, 2)),
            SystemAudioCaptureError::failedToPrepareOutputDirectory(why));

    // The translation rows repeat the other wrappers' pattern: one nested network cause, one with
    // server text, and the fixed cases with no detail.
    row(QStringLiteral("translation failed"), DeepSeekTranslationError::requestFailed(offline));
    row(QStringLiteral("translation server"), DeepSeekTranslationError::serverError(serverWords));
    row(QStringLiteral("translation sign in"), DeepSeekTranslationError::authenticationRequired());
    row(QStringLiteral("translation request"), DeepSeekTranslationError::invalidRequest());
    row(QStringLiteral("translation empty"), DeepSeekTranslationError::invalidResponse());
    row(QStringLiteral("translation connected"), DeepSeekTranslationError::alreadyConnected());
    row(QStringLiteral("translation timed out"), DeepSeekTranslationError::timedOut());
    row(QStringLiteral("translation lost"), DeepSeekTranslationError::connectionLost());
    // connectionFailed takes a finished message string rather than an exception_ptr, so the
    // timed-out network text is built in English and embedded here.
    row(QStringLiteral("transcription connect"), DeepgramLiveTranscriptionError::connectionFailed(NetworkError(NetworkError::Kind::timedOut, QNetworkReply::TimeoutError, QString()).message()));
    // Send and receive failures wrap WebSocket errors through pointer, and the receive side nests
    // a close that carries a Cyrillic reason.
    row(QStringLiteral("transcription send"), DeepgramLiveTranscriptionError::sendFailed(pointer(WebSocketError::notConnected())));
    row(QStringLiteral("transcription receive"), DeepgramLiveTranscriptionError::receiveFailed(pointer(WebSocketError::closed(1011, serverWords))));
    row(QStringLiteral("transcription server"), DeepgramLiveTranscriptionError::serverError(serverWords));
    row(QStringLiteral("transcription sign in"), DeepgramLiveTranscriptionError::authenticationRequired());
    row(QStringLiteral("transcription request"), DeepgramLiveTranscriptionError::invalidRequest());
    row(QStringLiteral("transcription connected"), DeepgramLiveTranscriptionError::alreadyConnected());
    // Same closed/transport/timed-out set as the generic open error, here with close code 4001 and
    // below 4002 for the second service.
    row(QStringLiteral("transcription open closed"), DeepgramWebSocketOpenError::closed(4001, std::nullopt));
    row(QStringLiteral("transcription open closed with reason"), DeepgramWebSocketOpenError::closed(4001, serverWords));
    row(QStringLiteral("transcription open transport"), DeepgramWebSocketOpenError::transport(offline));
    row(QStringLiteral("transcription open timed out"), DeepgramWebSocketOpenError::timedOut());
    row(QStringLiteral("v2 open closed"), TranslationV2WebSocketOpenError::closed(4002, std::nullopt));
    row(QStringLiteral("v2 open closed with reason"), TranslationV2WebSocketOpenError::closed(4002, serverWords));
    row(QStringLiteral("v2 open transport"), TranslationV2WebSocketOpenError::transport(offline));
    row(QStringLiteral("v2 open timed out"), TranslationV2WebSocketOpenError::timedOut());
}

void tst_ProgramErrorsInRussian::readsInRussian()
{
    QFETCH(QString, message);
    // A fresh temporary directory per row keeps the preferences file away from the user's real
    // settings and away from earlier rows.
    QTemporaryDir dir;
    // dir is declared before defaults, so the directory outlives the object that writes into it.
    UserDefaults defaults(dir.filePath(QStringLiteral("preferences.ini")));
    KavrelLocalizationStore store(defaults);
    // Only the store's output is checked; the original message is kept for the failure text.
    const QString shown = store.localizedMessage(message);
    // Requires two or more Latin letters in a row, so a lone letter such as a unit or list marker
    // is allowed.
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]{2,}"));
    const QRegularExpressionMatch left = latin.match(withoutNames(shown));
    // On failure the log shows the English input and what the store produced, side by side.
    QVERIFY2(!left.hasMatch(), qPrintable(QStringLiteral("“%1” reads “%2”").arg(message, shown)));
}

// Runs without a GUI application object, which is enough for a test that only works with strings
// and a preferences file.
QTEST_GUILESS_MAIN(tst_ProgramErrorsInRussian)
#include "tst_ProgramErrorsInRussian.moc"

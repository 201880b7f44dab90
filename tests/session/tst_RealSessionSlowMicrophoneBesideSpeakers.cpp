// A recorded meeting on the real components with a microphone whose clock runs 0.5 % slow (a pipe
// source, which also hands over what it buffered before capture started) while the speakers
// play a short burst every 10 s. The computer's audio is never dropped for what the
// microphone's times do: every burst is in the recording and in the speech stream, 10 s apart,
// the stream keeps real time, and the microphone's tone runs throughout.
//
// KAVREL_SLOW_MICROPHONE_SECONDS=120 runs a meeting of two minutes instead of the usual 45 s.

#include "session/BillingUsageReporter.h"
#include "session/MeetingHistoryMirror.h"
#include "session/SessionCompanionSet.h"
#include "support/LogCapture.h"
#include "support/PipeMicrophone.h"
#include "support/RealSessionRig.h"
#include "support/TestAudio.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr double burstFrequency = 880;
constexpr double burstSeconds = 0.5;
constexpr double burstSpacing = 10.0;
constexpr double firstBurstAt = 1.0;

// Where, in seconds, each burst begins, and what is wrong with them: too few, or not 10 s apart.
QString burstFault(const std::vector<float> &samples, double rate, int expected, std::vector<double> &onsets)
{
    onsets = TestAudio::toneBurstOnsets(samples, rate, burstFrequency, 2.0);
    QStringList at;
    for (const double onset : onsets)
        at << QString::number(onset, 'f', 3);
    const QString heard = QStringLiteral("bursts at ") + (at.isEmpty() ? QStringLiteral("none") : at.join(QStringLiteral(", ")));
    if (int(onsets.size()) != expected)
        return QStringLiteral("%1 bursts of %2, %3").arg(onsets.size()).arg(expected).arg(heard);
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        // A window of the detector is 20 ms.
        if (std::abs(onsets[i] - onsets[i - 1] - burstSpacing) > 0.05)
            return QStringLiteral("not %1 s apart: %2").arg(burstSpacing).arg(heard);
    }
    return {};
}

std::vector<float> floatsOf(const std::vector<qint16> &samples)
{
    std::vector<float> values;
    values.reserve(samples.size());
    for (const qint16 sample : samples)
        values.push_back(float(sample) / 32768.0f);
    return values;
}

} // namespace

class tst_RealSessionSlowMicrophoneBesideSpeakers final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void theComputersAudioIsKeptBesideASlowMicrophone();

private:
    QString m_sink;
    QTemporaryDir m_files;
};

void tst_RealSessionSlowMicrophoneBesideSpeakers::initTestCase()
{
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_PULSE"))
        QSKIP("KAVREL_TEST_PULSE is not set: this test needs the private PulseAudio of scripts/with-test-services");
    m_sink = qEnvironmentVariable("KAVREL_TEST_PULSE_SINK");
    QVERIFY(!m_sink.isEmpty());
    QVERIFY(m_files.isValid());
}

void tst_RealSessionSlowMicrophoneBesideSpeakers::theComputersAudioIsKeptBesideASlowMicrophone()
{
    const int asked = qEnvironmentVariableIntValue("KAVREL_SLOW_MICROPHONE_SECONDS");
    const double meetingSeconds = asked > 0 ? asked : 45;
    const int bursts = int(std::floor((meetingSeconds - firstBurstAt - burstSeconds - 1.0) / burstSpacing)) + 1;
    const QString dir = m_files.path();
    QStringList parts{TestAudio::makeSilence(dir, QStringLiteral("lead.wav"), firstBurstAt, 48000, 2)};
    const QString burst = TestAudio::makeTone(dir, QStringLiteral("burst.wav"), burstFrequency, burstSeconds, 48000, 2, -6);
    const QString between = TestAudio::makeSilence(dir, QStringLiteral("between.wav"), burstSpacing - burstSeconds, 48000, 2);
    for (int i = 0; i < bursts; ++i)
        parts << burst << (i + 1 < bursts ? between : TestAudio::makeSilence(dir, QStringLiteral("tail.wav"), 1.0, 48000, 2));
    QVERIFY(!parts.contains(QString()));
    const QString program = TestAudio::concatenate(dir, QStringLiteral("program.wav"), parts);
    QVERIFY(!program.isEmpty());

    // The pipe fills up before capture starts: the source hands that over first.
    const QString source = QStringLiteral("kavrel_slow_mic_beside_speakers");
    std::optional<PipeMicrophone> microphone;
    microphone.emplace(source, m_files.filePath(QStringLiteral("slow_mic.fifo")), 0.005);
    QVERIFY(microphone->loaded());

    RealSessionRig rig(m_files.filePath(QStringLiteral("slow.ini")));
    QVERIFY(rig.listening);
    SubtitleViewModel &model = rig.model;
    QVERIFY(rig.chooseMicrophone(source));
    QTest::qWait(1000);

    LogCapture log;
    QElapsedTimer meeting;
    meeting.start();
    model.startListening(ListeningSessionStartMode::newSession, true);
    QTRY_VERIFY(!model.isBusy());
    QElapsedTimer listening;
    listening.start();
    QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
    QVERIFY(model.isMicrophoneListening());
    const auto listeningFrom = PipeMicrophone::Clock::now();

    const auto player = TestAudio::startPlaying(m_sink, program);
    QVERIFY(player);
    QTRY_VERIFY_WITH_TIMEOUT(player->state() == QProcess::NotRunning, int(meetingSeconds + 30) * 1000);
    while (listening.elapsed() < meetingSeconds * 1000)
        QTest::qWait(100);
    model.stopActiveSession();
    const double listenedSeconds = double(listening.elapsed()) / 1000.0;
    QTRY_VERIFY(!model.isBusy() && model.status() == SubtitleStatus::stopped);
    const double startToStoppedSeconds = double(meeting.elapsed()) / 1000.0;
    QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
    const std::vector<PipeMicrophone::Stretch> starved = microphone->starved();
    microphone.reset();

    const std::vector<qint16> streamed = TestAudio::samplesOf(rig.relay.audioFrames(0));
    const double streamedSeconds = double(streamed.size()) / 16000.0;
    QVERIFY(model.lastRecordingPath());
    const TestAudio::ReadBack recording = TestAudio::readBack(*model.lastRecordingPath());
    QFile::remove(*model.lastRecordingPath());
    QVERIFY(recording.opened && !recording.decodeError && recording.sampleRate > 0);
    const double rate = recording.sampleRate;
    const double recordedSeconds = double(recording.decodedSamples) / rate;

    std::vector<double> recordedBursts;
    std::vector<double> streamedBursts;
    const QString recordedFault = burstFault(recording.samples, rate, bursts, recordedBursts);
    const QString streamedFault = burstFault(floatsOf(streamed), 16000, bursts, streamedBursts);
    // Lines of the computer's audio lost, at most the first few shown.
    QStringList lost;
    for (const QString &line : log.lines()) {
        if (line.contains(QStringLiteral("mixer dropped")) && line.contains(QStringLiteral("lane=system")) && lost.size() < 3)
            lost << line;
    }
    const auto lostLines = log.lines().filter(QStringLiteral("mixer dropped")).filter(QStringLiteral("lane=system")).size();
    const QString figures = QStringLiteral("listened %1 s (%8 s from Start to stopped), streamed %2 s, recorded %3 s; "
                                           "recording: %4; stream: %5; %6 lines of the computer's audio dropped %7")
                                .arg(listenedSeconds, 0, 'f', 2).arg(streamedSeconds, 0, 'f', 2).arg(recordedSeconds, 0, 'f', 2)
                                .arg(recordedFault.isEmpty() ? QStringLiteral("%1 bursts in place").arg(bursts) : recordedFault)
                                .arg(streamedFault.isEmpty() ? QStringLiteral("%1 bursts in place").arg(bursts) : streamedFault)
                                .arg(lostLines).arg(lost.join(QStringLiteral(" | "))).arg(startToStoppedSeconds, 0, 'f', 2);
    qInfo().noquote() << figures;
    QVERIFY2(recordedFault.isEmpty() && streamedFault.isEmpty(), qPrintable(figures));
    QVERIFY2(lost.isEmpty(), qPrintable(figures));
    // The stream runs as long as the meeting: no longer than from the press of Start until the
    // stop had finished (what the pipe buffered before its capture began, 0.68 s of it, is no
    // part of the meeting, and the slow clock makes it no longer), no shorter than the time it
    // listened.
    QVERIFY2(streamedSeconds > listenedSeconds - 0.3 && streamedSeconds < startToStoppedSeconds + 0.1, qPrintable(figures));

    // The microphone's tone is heard every half second of the recording, from the first whole
    // second to the stop (which switches the microphone off a moment before the computer's
    // audio), except where its writer was starved and it made no sound.
    const auto seconds = [](PipeMicrophone::Clock::duration duration) { return std::chrono::duration<double>(duration).count(); };
    // (In windows of 0.1 s: a tone squeezed or stretched by a percent toward its times moves by
    // a few hertz.)
    const auto block = std::size_t(rate / 10);
    QStringList silent;
    for (std::size_t from = std::size_t(rate); from + block <= recording.samples.size(); from += std::size_t(rate / 2)) {
        const double at = double(from) / rate;
        if (at + 1.0 > recordedSeconds)
            break;
        if (TestAudio::toneShare(recording.samples.data() + from, block, rate, PipeMicrophone::toneFrequency) > 0.2)
            continue;
        const bool writerStarved = std::any_of(starved.begin(), starved.end(), [&](const PipeMicrophone::Stretch &stretch) {
            return at + 0.5 > seconds(stretch.from - listeningFrom) - 1.0 && at < seconds(stretch.to - listeningFrom) + 1.0;
        });
        if (!writerStarved)
            silent << QString::number(at, 'f', 1);
    }
    QVERIFY2(silent.isEmpty(), qPrintable(QStringLiteral("no microphone at ") + silent.join(QStringLiteral(", ")) + QStringLiteral(" s; ") + figures));

    const auto settled = [](const TaskHandle<void> &task) { return !task.isValid() || task.isFinished(); };
    QTRY_VERIFY(settled(model.companionSet()->history()->saveTask())
                                 && settled(model.companionSet()->billing()->syncTask()));
}

QTEST_GUILESS_MAIN(tst_RealSessionSlowMicrophoneBesideSpeakers)
#include "tst_RealSessionSlowMicrophoneBesideSpeakers.moc"

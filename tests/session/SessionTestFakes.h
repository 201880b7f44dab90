/*
 * Test doubles and a harness for the subtitle session view model. Engine owns a temporary settings
 * file, English localization and a Trace. It builds SessionServices from the fakes plus a real
 * MixedAudioStreamMixer, hands them to a new SubtitleViewModel and keeps raw pointers to the
 * fakes, so tests can inject events and failures after ownership has moved. Gates let a test hold
 * a start or a stop partway through its coroutine, and several fakes suspend before finishing, so
 * the model's calls resolve across event-loop turns; that is why the Engine helpers settle by
 * polling.
 */
#pragma once

// Recording fakes of the session ports: each call is written to one shared trace, in order,
// so a test can assert the order of a bring-up or a stop. Failures are switched on per test.

#include "support/BusyMachine.h"
#include "localization/KavrelLocalizationStore.h"
#include "audio/MicrophoneCaptureError.h"
#include "audio/MixedAudioStreamMixer.h"
#include "base/Async.h"
#include "platform/UserDefaults.h"
#include "session/SessionCompanions.h"
#include "session/SessionPorts.h"
#include "session/SessionServices.h"
#include "session/SubtitleViewModel.h"

#include <QStringList>
#include <QTest>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

namespace SessionTest {

using namespace std::chrono_literals;

// An error whose message is the given text; the fakes throw it so a test can match the failure
// reason it configured.
class FailureText final : public KavrelError
{
public:
    explicit FailureText(QString text) : m_text(std::move(text)) {}
    QString message() const override { return m_text; }

private:
    QString m_text;
};

struct Trace
{
    QStringList calls;
    void add(const QString &call) { calls.append(call); }
    // The calls that start with one of the prefixes, in order.
    QStringList only(const QStringList &prefixes) const
    {
        QStringList result;
        for (const QString &call : calls) {
            for (const QString &prefix : prefixes) {
                if (call.startsWith(prefix)) {
                    result.append(call);
                    // Stops at the first matching prefix, so a call matched by two prefixes is
                    // appended once.
                    break;
                }
            }
        }
        return result;
    }
};

// Holds a coroutine until the test opens it.
// One mixer chunk of the same sample throughout.
inline QByteArray constantChunk(qint16 value)
{
    // Two bytes per 16-bit sample; the buffer starts uninitialized because every sample is written
    // below.
    QByteArray chunk(MixedAudioStreamMixer::chunkSampleCount * 2, Qt::Uninitialized);
    auto *samples = reinterpret_cast<qint16 *>(chunk.data());
    for (qsizetype i = 0; i < MixedAudioStreamMixer::chunkSampleCount; ++i)
        samples[i] = value;
    return chunk;
}

// While closed is true, pass polls every millisecond, so a coroutine awaiting it stays suspended
// until the test sets closed to false; an open gate lets it through without sleeping.
struct Gate
{
    bool closed = false;
    QCoro::Task<void> pass()
    {
        while (closed)
            co_await sleepFor(1ms, CancellationToken());
    }
};

// Traces starts, stops and handler changes; startCapture waits at its gate before failing or
// turning capture on, so a held start leaves only system.start in the trace.
class FakeSystemAudio final : public SystemAudioSource
{
public:
    explicit FakeSystemAudio(Trace *trace) : m_trace(trace) {}

    std::optional<QString> startFailure;
    Gate startGate;
    AudioChunkHandler chunkHandler;
    AudioErrorHandler errorHandler;
    bool capturing = false;

    void setLiveAudioDataHandler(AudioChunkHandler handler) override
    {
        // Setting and clearing the handler are traced apart, so the trace shows which one the
        // model did.
        m_trace->add(handler ? QStringLiteral("system.handler") : QStringLiteral("system.handler.clear"));
        chunkHandler = std::move(handler);
    }
    void setErrorHandler(AudioErrorHandler handler) override { errorHandler = std::move(handler); }
    QCoro::Task<void> startCapture() override
    {
        m_trace->add(QStringLiteral("system.start"));
        co_await startGate.pass();
        // The failure is raised after the gate, so a held start can still fail once released.
        if (startFailure)
            throw FailureText(*startFailure);
        capturing = true;
    }
    QCoro::Task<void> stopCapture() override
    {
        m_trace->add(QStringLiteral("system.stop"));
        co_await yieldOnce();
        // Stopping while not capturing throws, so a second stop or a stop after a failed start
        // shows up as an error.
        if (!capturing)
            throw FailureText(QStringLiteral("not capturing"));
        capturing = false;
    }

private:
    Trace *m_trace;
};

class FakeMicrophone final : public MicrophoneSource
{
public:
    // serial numbers the microphones in the order the directory made them and appears in the
    // trace, as in mic0.start mic-a.
    FakeMicrophone(Trace *trace, int serial) : m_trace(trace), m_serial(serial) {}

    AudioChunkHandler chunkHandler;
    AudioErrorHandler errorHandler;
    AudioLevelHandler levelHandler;
    std::optional<QString> startFailure;
    Gate startGate;
    bool capturing = false;
    QString device;

    void setLiveAudioDataHandler(AudioChunkHandler handler) override { chunkHandler = std::move(handler); }
    void setErrorHandler(AudioErrorHandler handler) override { errorHandler = std::move(handler); }
    void setLevelHandler(AudioLevelHandler handler) override { levelHandler = std::move(handler); }
    QCoro::Task<void> startCapture(QString deviceID) override
    {
        m_trace->add(QStringLiteral("mic%1.start %2").arg(m_serial).arg(deviceID));
        co_await startGate.pass();
        if (startFailure)
            throw FailureText(*startFailure);
        capturing = true;
        device = deviceID;
    }
    QCoro::Task<void> stopCapture() override
    {
        m_trace->add(QStringLiteral("mic%1.stop").arg(m_serial));
        // Stopping never fails and reports a zero level to any level handler.
        capturing = false;
        if (levelHandler)
            levelHandler(0);
        co_return;
    }

private:
    Trace *m_trace;
    int m_serial;
};

class FakeMicrophones final : public MicrophoneDirectory
{
public:
    explicit FakeMicrophones(Trace *trace) : m_trace(trace) {}

    // Two devices, with mic-a as the default.
    std::vector<MicrophoneInputDevice> devices{{QStringLiteral("mic-a"), QStringLiteral("Alpha")},
                                               {QStringLiteral("mic-b"), QStringLiteral("Beta")}};
    std::optional<QString> defaultID = QStringLiteral("mic-a");
    // Applied to every microphone made from now on.
    std::optional<QString> startFailure;
    // When true, each microphone made afterwards starts with its gate closed.
    bool holdsStarts = false;
    // The most recently made microphone; it is owned by whoever called makeMicrophone and is valid
    // only while that owner keeps it.
    FakeMicrophone *current = nullptr;
    int made = 0;

    std::function<void()> devicesChanged;

    // False: the list cannot be read whole (the audio server is away).
    bool listed = true;

    std::optional<std::vector<MicrophoneInputDevice>> availableDevices() override
    {
        if (!listed)
            return std::nullopt;
        return devices;
    }
    void setDevicesChangedHandler(std::function<void()> handler) override { devicesChanged = std::move(handler); }
    std::optional<QString> defaultDeviceID() override { return defaultID; }
    std::unique_ptr<MicrophoneSource> makeMicrophone() override
    {
        // made++ supplies the serial, so the first microphone is 0 and made counts how many were
        // made; the settings are copied at creation, so later changes do not reach it.
        auto microphone = std::make_unique<FakeMicrophone>(m_trace, made++);
        microphone->startFailure = startFailure;
        microphone->startGate.closed = holdsStarts;
        current = microphone.get();
        return microphone;
    }

private:
    Trace *m_trace;
};

class FakeRecorder final : public SessionRecorder
{
public:
    explicit FakeRecorder(Trace *trace) : m_trace(trace) {}

    std::optional<QString> startFailure;
    std::optional<QString> finishFailure;
    std::exception_ptr finishError;
    QList<QByteArray> chunks;
    bool enabled = false;
    bool open = false;
    int finishCount = 0;

    // Throws after tracing when a failure is configured, leaving enabled and open unchanged;
    // otherwise a disabled recording stays closed and drops every chunk.
    void startRecording(bool isEnabled) override
    {
        m_trace->add(QStringLiteral("recorder.start %1").arg(isEnabled ? "on" : "off"));
        if (startFailure)
            throw FailureText(*startFailure);
        enabled = isEnabled;
        open = isEnabled;
    }
    QCoro::Task<void> appendMixedAudio(QByteArray chunk) override
    {
        // Chunks are kept only while open, so audio after a finish or cancel is not recorded.
        if (open)
            chunks.append(chunk);
        co_return;
    }
    std::function<void(const QString &reason)> failureHandler;
    void setFailureHandler(std::function<void(const QString &reason)> handler) override { failureHandler = std::move(handler); }
    // Counts the call, yields, then closes before any failure is raised; a configured text failure
    // wins over finishError, and a recorder that was not open returns no file.
    QCoro::Task<std::optional<QUrl>> finishRecording() override
    {
        m_trace->add(QStringLiteral("recorder.finish"));
        ++finishCount;
        co_await yieldOnce();
        const bool wasOpen = open;
        open = false;
        if (finishFailure)
            throw FailureText(*finishFailure);
        if (finishError)
            std::rethrow_exception(finishError);
        if (!wasOpen)
            co_return std::nullopt;
        co_return QUrl::fromLocalFile(QStringLiteral("/tmp/CapturedAudio-test.m4a"));
    }
    QCoro::Task<void> cancel() override
    {
        m_trace->add(QStringLiteral("recorder.cancel"));
        open = false;
        co_return;
    }

private:
    Trace *m_trace;
};

class FakeSpeech final : public SpeechToTextStream
{
public:
    explicit FakeSpeech(Trace *trace) : m_trace(trace) {}

    std::optional<QString> connectFailure;
    EventHandler eventHandler;
    ErrorHandler errorHandler;
    QList<QByteArray> sent;
    bool connected = false;
    Gate stopGate;

    QCoro::Task<void> connect(QString code, bool diarize, bool utterances, EventHandler onEvent,
                              ErrorHandler onError) override
    {
        // The trace records the language code and both flags, as in speech.connect en diarize=true
        // utterances=false.
        m_trace->add(QStringLiteral("speech.connect %1 diarize=%2 utterances=%3")
                         .arg(code, diarize ? "true" : "false", utterances ? "true" : "false"));
        co_await yieldOnce();
        if (connectFailure)
            throw FailureText(*connectFailure);
        // Handlers are stored only after a successful connect, so final and interim deliver
        // nothing after a failed one.
        eventHandler = std::move(onEvent);
        errorHandler = std::move(onError);
        connected = true;
    }
    void sendAudio(QByteArray chunk) override
    {
        // Audio sent before a connect or after a stop is dropped.
        if (connected)
            sent.append(chunk);
    }
    QCoro::Task<void> stop() override
    {
        m_trace->add(QStringLiteral("speech.stop"));
        // A closed stopGate holds the stop after its trace line, with connected still true.
        co_await stopGate.pass();
        connected = false;
    }

    // What the service would deliver.
    void final(const QString &text, bool speechFinal = false)
    {
        if (eventHandler)
            eventHandler(DeepgramTranscriptEvent::final(DeepgramTranscriptResult{text, speechFinal}));
    }
    void interim(const QString &text)
    {
        if (eventHandler)
            eventHandler(DeepgramTranscriptEvent::interim(DeepgramTranscriptResult{text, false}));
    }

private:
    Trace *m_trace;
};

// History and billing companions that only record what the lifecycle asked of them.
class RecordingHistory final : public MeetingHistorySync, public BillingUsageReporting
{
public:
    explicit RecordingHistory(Trace *trace) : m_trace(trace) {}

    void finishConversation() override { m_trace->add(QStringLiteral("history.finish")); }
    QCoro::Task<void> waitForEverySave() override
    {
        m_trace->add(QStringLiteral("history.waitAll"));
        co_return;
    }
    // Never reports an unsaved meeting.
    bool hasUnsavedMeeting() const override { return false; }
    void noteListeningStarted(const QString &source) override { m_trace->add(QStringLiteral("history.source ") + source); }
    void scheduleSessionStartIfNeeded() override { m_trace->add(QStringLiteral("history.start")); }
    void scheduleSnapshotSync(MeetingSessionHistoryStatus status) override
    {
        m_trace->add(QStringLiteral("history.sync ") + MeetingSessionHistoryStatusValue::rawValue(status));
    }
    void markBillingUsageStartedIfNeeded() override { m_trace->add(QStringLiteral("billing.mark")); }
    void scheduleBillingUsageEventSyncIfNeeded() override { m_trace->add(QStringLiteral("billing.sync")); }
    QCoro::Task<void> waitForPendingReports() override
    {
        m_trace->add(QStringLiteral("billing.wait"));
        co_return;
    }

private:
    Trace *m_trace;
};

// A view model over the fakes, with its own settings file and short timings.
struct Engine
{
    // Declared first so it is destroyed last, after everything that uses the settings file inside
    // it.
    QTemporaryDir directory;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<KavrelLocalizationStore> localization;
    Trace trace;
    // Raw pointers into the services the model owns; they stay valid only until the next build or
    // the model's reset.
    FakeSystemAudio *systemAudio = nullptr;
    FakeMicrophones *microphones = nullptr;
    FakeRecorder *recorder = nullptr;
    FakeSpeech *speech = nullptr;
    std::unique_ptr<RecordingHistory> history;
    std::unique_ptr<SubtitleViewModel> model;

    // adjust may replace any service before the model takes them; the settings file and the
    // English language are set once and outlast rebuilds.
    explicit Engine(std::function<void(SessionServices &)> adjust = nullptr)
    {
        defaults = std::make_unique<UserDefaults>(directory.filePath(QStringLiteral("preferences.ini")));
        localization = std::make_unique<KavrelLocalizationStore>(*defaults);
        localization->setLanguage(KavrelAppLanguage::english);
        build(std::move(adjust));
    }

    ~Engine()
    {
        // The model goes first, so its teardown runs while the trace and the recording companions
        // still exist.
        model.reset();
        // Let the tasks woken by the teardown run to their ends.
        QTest::qWait(20);
    }

    void build(std::function<void(SessionServices &)> adjust = nullptr)
    {
        // The previous model is destroyed before the trace is cleared, so calls from its teardown
        // do not appear in the new trace.
        model.reset();
        trace.calls.clear();
        SessionServices services;
        auto system = std::make_unique<FakeSystemAudio>(&trace);
        auto mics = std::make_unique<FakeMicrophones>(&trace);
        auto rec = std::make_unique<FakeRecorder>(&trace);
        auto stt = std::make_unique<FakeSpeech>(&trace);
        systemAudio = system.get();
        microphones = mics.get();
        recorder = rec.get();
        speech = stt.get();
        services.systemAudio = std::move(system);
        services.microphones = std::move(mics);
        services.recorder = std::move(rec);
        services.speechToText = std::move(stt);
        services.mixer = std::make_unique<MixedAudioStreamMixer>();
        // adjust runs after the fakes are in place; a service it replaces is no longer the one the
        // pointers above refer to.
        if (adjust)
            adjust(services);
        model = std::make_unique<SubtitleViewModel>(*defaults, std::move(services), *localization);
        // Short autosave and drain timings keep each test quick.
        SubtitleViewModel::Timings timings;
        timings.draftAutosaveDelay = 20ms;
        timings.stopDrainPause = 1ms;
        model->setTimings(timings);
        // Companions are attached after the model exists; history and billing are the same
        // recording object, so both write to the one trace.
        history = std::make_unique<RecordingHistory>(&trace);
        SessionCompanions companions;
        companions.history = history.get();
        companions.billing = history.get();
        model->setCompanions(companions);
    }

    // Runs the event loop until the condition holds (or the time-out passes).
    bool settle(const std::function<bool()> &condition, int timeoutMs = BusyMachine::stepLimitMs)
    {
        // Returns false if the condition still fails when the time-out passes.
        return QTest::qWaitFor(condition, timeoutMs);
    }
    // A start that has finished (successfully or not).
    bool start(ListeningSessionStartMode mode = ListeningSessionStartMode::newSession, bool microphone = false)
    {
        // startListening returns before the start completes; the model stays busy until it has,
        // whether it succeeded or failed.
        model->startListening(mode, microphone);
        return settle([this] { return !model->isBusy(); });
    }
    bool stop()
    {
        model->stopActiveSession();
        // A stop waits on the relay's finalize and the recorder's close; on a loaded machine under the
        // sanitizers that has taken longer than the default settle.
        return settle([this] { return !model->isBusy() && !model->listeningSession()->isStopping(); });
    }
};

} // namespace SessionTest

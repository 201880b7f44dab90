#pragma once

// What the recording tests feed the recorder and how they read back what it wrote, and the
// Downloads folder they point it at.

#include "audio/LocalAudioRecordingService.h"
#include "audio/M4AAudioFileWriter.h"
#include "platform/UserFolder.h"
#include "support/TaskResult.h"
#include "support/TestAudio.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

#include <cmath>
#include <random>
#include <vector>

namespace RecordingFixtures {

// 1024-sample chunks of a tone with continuous phase.
class ToneSource
{
public:
    explicit ToneSource(double frequency) : m_frequency(frequency) {}
    QByteArray next(int samples = 1024)
    {
        std::vector<qint16> chunk(std::size_t(samples), 0);
        for (auto &sample : chunk) {
            sample = qint16(std::lround(12000 * std::sin(2 * M_PI * m_frequency * double(m_position) / 16000.0)));
            ++m_position;
        }
        return TestAudio::chunkOf(chunk);
    }

private:
    double m_frequency;
    qint64 m_position = 0;
};

// Speech-like material: a gliding voice with two overtones under a syllable envelope, over
// faint noise.
inline std::vector<qint16> speechLike(int samples)
{
    std::vector<qint16> signal(std::size_t(samples), 0);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.003);
    double phase = 0;
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / 16000.0;
        phase += 2 * M_PI * (180 + 40 * std::sin(2 * M_PI * 0.7 * t)) / 16000.0;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3.1 * t);
        const double voice = envelope * (0.3 * std::sin(phase) + 0.12 * std::sin(4 * phase) + 0.05 * std::sin(13 * phase));
        signal[std::size_t(i)] = qint16(std::lround(32767 * (voice + noise(random))));
    }
    return signal;
}

// How close the decoded recording is to what was written, in dB: signal over error, at the
// shift (the encoder's priming) where they match best.
inline double signalToError(const std::vector<qint16> &written, const std::vector<float> &decoded)
{
    double best = 0;
    for (std::size_t shift = 0; shift <= 2048; ++shift) {
        double signal = 0;
        double error = 0;
        // The middle, away from the encoder's start-up and the last frame's padding.
        for (std::size_t i = 4000; i + 4000 < written.size() && i + shift < decoded.size(); ++i) {
            const double reference = written[i] / 32768.0;
            const double difference = decoded[i + shift] - reference;
            signal += reference * reference;
            error += difference * difference;
        }
        if (error > 0)
            best = std::max(best, 10 * std::log10(signal / error));
    }
    return best;
}

inline QDateTime fixedStart()
{
    return QDateTime(QDate(2026, 3, 3), QTime(14, 5, 9));
}

inline QStringList recordingsIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.m4a")}, QDir::Files, QDir::Name);
}

// Appends seconds of tone in mixer-sized chunks.
inline void appendTone(LocalAudioRecordingService &recorder, ToneSource &tone, double seconds)
{
    const int chunks = int(std::ceil(seconds * 16000 / 1024));
    for (int i = 0; i < chunks; ++i)
        QVERIFY(runTask(recorder.appendMixedAudio(tone.next())).succeeded());
}

// A writer of a file in the folder, as the recorder makes one.
inline std::unique_ptr<M4AAudioFileWriter> writerIn(const QString &folder, const QString &name)
{
    return std::make_unique<M4AAudioFileWriter>(UserFolder::make(folder, UserFolder::Others::mayRead), name);
}

// Points the user's Downloads folder (read from the xdg user-dirs file) at "<home>/Fetched":
// tests never write into a real Downloads folder. The recordings folder in it.
inline QString pointDownloadsInto(const QString &home)
{
    const QString config = home + QStringLiteral("/config");
    if (!QDir().mkpath(config))
        return {};
    QFile userDirs(config + QStringLiteral("/user-dirs.dirs"));
    if (!userDirs.open(QIODevice::WriteOnly))
        return {};
    userDirs.write("XDG_DOWNLOAD_DIR=\"" + QFile::encodeName(home + QStringLiteral("/Fetched")) + "\"\n");
    userDirs.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    return home + QStringLiteral("/Fetched/КАВРЕЛ");
}

} // namespace RecordingFixtures

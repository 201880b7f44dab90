/*
 * Cuts clients off the audio server by loading a second native-protocol module on a socket in a
 * private folder, then unloading the server's main one through it. restore() loads the protocol
 * module again with no socket argument and waits until the server answers on its usual socket.
 * Commands meant for the outage name the side socket with --server, since the usual one is gone.
 */
#include "AudioServerOutage.h"

#include "TestAudio.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QThread>

namespace {

const QString protocolModule = QStringLiteral("module-native-protocol-unix");

// The index of the server's usual client socket module (the one without a socket path).
QString mainProtocolModule()
{
    const std::optional<QString> modules =
        TestAudio::pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    if (!modules)
        return QString();
    for (const QString &line : modules->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() >= 2 && fields.at(1) == protocolModule
            && (fields.size() < 3 || !fields.at(2).contains(QStringLiteral("socket="))))
            return fields.at(0);
    }
    return QString();
}

} // namespace

AudioServerOutage::AudioServerOutage()
{
    const QString mainModule = mainProtocolModule();
    // When either is missing no outage starts, and isActive() stays false.
    if (mainModule.isEmpty() || !m_folder.isValid()) {
        qWarning() << "audio server outage: the server's client socket module was not found";
        return;
    }
    const QString sidePath = m_folder.filePath(QStringLiteral("side"));
    const std::optional<QString> side =
        TestAudio::pactl({QStringLiteral("load-module"), protocolModule, QStringLiteral("socket=") + sidePath});
    if (!side)
        return;
    // m_sideModule is set only when the side module loaded; m_active only when the main module was
    // then unloaded.
    m_sideModule = side->trimmed();
    m_sideServer = QStringLiteral("--server=unix:") + sidePath;
    // Unloading the module drops every connection it accepted.
    m_active = TestAudio::pactl({m_sideServer, QStringLiteral("unload-module"), mainModule}).has_value();
}

AudioServerOutage::~AudioServerOutage()
{
    // The side module is unloaded last: until restore() succeeds it is the only way to reach the
    // server.
    restore();
    if (!m_sideModule.isEmpty())
        TestAudio::pactl({QStringLiteral("unload-module"), m_sideModule});
}

bool AudioServerOutage::restore()
{
    if (!m_active)
        return true;
    // Loaded without a socket argument, the module opens the usual socket again.
    if (!TestAudio::pactl({m_sideServer, QStringLiteral("load-module"), protocolModule}))
        return false;
    // Cleared before the server answers, so a later call returns true without loading the module a
    // second time.
    m_active = false;
    // By the clock: on a busy machine each look (a process of its own) takes long.
    for (const QDeadlineTimer limit(BusyMachine::stepLimitMs); !limit.hasExpired(); QThread::msleep(100)) {
        // Without --server pactl uses the usual socket, so an answer means clients can connect
        // again.
        if (TestAudio::pactl({QStringLiteral("info")}))
            return true;
    }
    return false;
}

std::optional<QString> AudioServerOutage::pactl(const QStringList &arguments) const
{
    // An empty side server means the constructor stopped before the side module loaded.
    if (m_sideServer.isEmpty())
        return std::nullopt;
    return TestAudio::pactl(QStringList{m_sideServer} + arguments);
}

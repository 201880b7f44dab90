#include "support/OtherUserShell.h"

#include "support/OtherUserListener.h"

namespace OtherUserShell {

std::unique_ptr<QProcess> start(const QString &script, const QStringList &arguments)
{
    if (!OtherUserListener::canTakeAnotherUser())
        return nullptr;
    const QString uid = QString::number(OtherUserListener::uid);
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=") + uid, QStringLiteral("--regid=") + uid,
                                                          QStringLiteral("--clear-groups"), QStringLiteral("sh"),
                                                          QStringLiteral("-c"), script, QStringLiteral("other-user")}
                                                  + arguments);
    if (!process->waitForStarted())
        return nullptr;
    return process;
}

std::optional<QByteArray> run(const QString &script, const QStringList &arguments)
{
    const std::unique_ptr<QProcess> process = start(script, arguments);
    if (!process || !process->waitForFinished(30000) || process->exitStatus() != QProcess::NormalExit
        || process->exitCode() != 0)
        return std::nullopt;
    return process->readAllStandardOutput();
}

} // namespace OtherUserShell

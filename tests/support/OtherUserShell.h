#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Someone else on a shared machine at work in the user's folders: a shell script run as another
// uid (OtherUserListener::uid, nobody's) through setpriv. The paths it is given must be reachable
// by that uid. Taking another uid needs root, which CI has (OtherUserListener::canTakeAnotherUser).
namespace OtherUserShell {

// Starts `sh -c script` as that uid, the arguments as $1, $2 …; nothing when it could not start.
std::unique_ptr<QProcess> start(const QString &script, const QStringList &arguments);

// Runs it to its end: its output, or nothing when it failed or did not end.
std::optional<QByteArray> run(const QString &script, const QStringList &arguments);

} // namespace OtherUserShell

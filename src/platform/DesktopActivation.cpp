#include "platform/DesktopActivation.h"

#include "platform/X11WindowHints.h"

#include <QByteArray>

#include <algorithm>
#include <utility>

namespace DesktopActivation {

namespace {

// The token a second start handed over, until a window of this copy is activated with it.
QString &pendingToken()
{
    static QString token;
    return token;
}

} // namespace

QString launchToken()
{
    for (const char *name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QString token = qEnvironmentVariable(name);
        if (isPlausibleToken(token))
            return token;
    }
    return {};
}

bool isPlausibleToken(const QString &token)
{
    if (token.isEmpty() || token.size() > maximumTokenLength)
        return false;
    return std::all_of(token.begin(), token.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

void useForNextActivation(const QString &token)
{
    if (isPlausibleToken(token))
        pendingToken() = token;
}

quint32 startupTime(const QString &startupId)
{
    const qsizetype at = startupId.lastIndexOf(QLatin1String("_TIME"));
    if (at < 0)
        return 0;
    bool ok = false;
    const quint32 time = startupId.mid(at + 5).toUInt(&ok);
    return ok ? time : 0;
}

void beforeActivating(quint32 windowId)
{
    const QString token = std::exchange(pendingToken(), QString());
    if (token.isEmpty())
        return;
    if (X11WindowHints::isX11()) {
        // The window manager lets a window come forward over the user's newer work only for a
        // user's action newer than that: the launch's time.
        if (const quint32 time = startupTime(token))
            X11WindowHints::activateAt(windowId, time);
        return;
    }
    // Qt's Wayland platform hands this token to the compositor with the activation that follows,
    // and forgets it then.
    qputenv("XDG_ACTIVATION_TOKEN", token.toLatin1());
}

} // namespace DesktopActivation

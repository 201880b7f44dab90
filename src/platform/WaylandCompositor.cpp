#include "platform/WaylandCompositor.h"

#include <QGuiApplication>
#include <QString>
#include <QStringList>

namespace WaylandCompositor {

namespace {

// Whether the session's desktop is `name`: the session lists the desktop's names, its own
// first ("KDE", "ubuntu:GNOME").
bool sessionDesktopIs(QLatin1String name)
{
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return desktops.contains(name, Qt::CaseInsensitive);
}

} // namespace

bool undrawnMeansOutOfSight()
{
    return sessionDesktopIs(QLatin1String("KDE"));
}

bool handsMappedWindowsTheKeyboard()
{
    return clientOfGnome();
}

bool clientOfGnome()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
           && sessionDesktopIs(QLatin1String("GNOME"));
}

} // namespace WaylandCompositor

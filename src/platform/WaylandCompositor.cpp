#include "platform/WaylandCompositor.h"

#include <QString>
#include <QStringList>

namespace WaylandCompositor {

bool undrawnMeansOutOfSight()
{
    // The desktop names the session lists, the desktop's own first ("KDE", "ubuntu:GNOME").
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return desktops.contains(QLatin1String("KDE"), Qt::CaseInsensitive);
}

} // namespace WaylandCompositor

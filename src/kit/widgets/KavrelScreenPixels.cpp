#include "kit/widgets/KavrelScreenPixels.h"

#include "platform/WaylandCompositor.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QScreen>

namespace KavrelScreenPixels {

namespace {

// The display configuration's layout mode in device pixels ("physical"; 1 is "logical").
constexpr uint physicalLayout = 2;
// A compositor busy elsewhere must not hold a window's fit for long: without an answer the
// screens are taken as reported.
constexpr int answerTimeoutMs = 500;

std::optional<bool> forcedForTests;

// What the answer held for: the screens as they were when the compositor was asked. The layout
// mode changes only together with the screens' layout (fractional scaling switched on or off).
QString askedForScreens;
bool devicePixelLayout = false;

QString screensSignature()
{
    QString signature;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect geometry = screen->geometry();
        signature += QStringLiteral("%1 %2,%3 %4x%5 %6;")
                         .arg(screen->name())
                         .arg(geometry.x())
                         .arg(geometry.y())
                         .arg(geometry.width())
                         .arg(geometry.height())
                         .arg(screen->devicePixelRatio());
    }
    return signature;
}

} // namespace

bool laysOutInDevicePixels()
{
    if (forcedForTests)
        return *forcedForTests;
    if (!WaylandCompositor::clientOfGnome())
        return false;
    const QString screens = screensSignature();
    if (screens != askedForScreens) {
        askedForScreens = screens;
        devicePixelLayout = compositorLaysOutInDevicePixels(QDBusConnection::sessionBus());
    }
    return devicePixelLayout;
}

QRect inProgramPixels(const QScreen *screen, const QRect &reported)
{
    const qreal scale = screen ? screen->devicePixelRatio() : 1.0;
    if (scale <= 1.0 || !laysOutInDevicePixels())
        return reported;
    return QRect(reported.topLeft(), (QSizeF(reported.size()) / scale).toSize());
}

bool compositorLaysOutInDevicePixels(const QDBusConnection &bus)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.DisplayConfig"),
                                                      QStringLiteral("/org/gnome/Mutter/DisplayConfig"),
                                                      QStringLiteral("org.gnome.Mutter.DisplayConfig"),
                                                      QStringLiteral("GetCurrentState"));
    // Never started for this question: a desktop without it has no such layout.
    ask.setAutoStartService(false);
    const QDBusMessage answer = bus.call(ask, QDBus::Block, answerTimeoutMs);
    // (serial, monitors, logical monitors, properties)
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() < 4)
        return false;
    const QVariant properties = answer.arguments().at(3);
    const QVariantMap map = properties.canConvert<QDBusArgument>()
                                ? qdbus_cast<QVariantMap>(properties.value<QDBusArgument>())
                                : properties.toMap();
    // Without the property the compositor lays out in device pixels (that layout was its only one
    // before the property came).
    bool isNumber = false;
    const uint mode = map.value(QStringLiteral("layout-mode"), physicalLayout).toUInt(&isNumber);
    return isNumber && mode == physicalLayout;
}

void setDevicePixelLayoutForTests(std::optional<bool> devicePixels)
{
    forcedForTests = devicePixels;
    askedForScreens.clear();
}

} // namespace KavrelScreenPixels

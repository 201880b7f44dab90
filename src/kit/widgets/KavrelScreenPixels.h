#pragma once

#include <QRect>

#include <optional>

class QDBusConnection;
class QScreen;

// How much room a screen gives the program's windows, in the program's pixels. Qt takes a
// Wayland screen's size from the compositor's layout of its screens, and GNOME's compositor lays
// them out in device pixels unless it scales them fractionally: a 2560 × 1440 screen at 200 %
// then reports 2560 × 1440 while a window fits in 1280 × 720 there, and a window sized to the
// reported room hangs far past the screen's edges.
namespace KavrelScreenPixels {

// `reported` (the screen's geometry or free area as Qt reports it) in the program's pixels: as
// reported, or its size divided by the screen's scale where the compositor reports device pixels.
// Its top left stays as reported (it places the screen among the others).
QRect inProgramPixels(const QScreen *screen, const QRect &reported);

// Whether the compositor the program is a client of lays its screens out in device pixels: GNOME's
// in its "physical" layout mode, asked once for each arrangement of the screens.
bool laysOutInDevicePixels();

// Whether GNOME's compositor (its display configuration on `bus`) lays its screens out in device
// pixels ("physical" layout mode). False where it does not answer within a moment, or is not there.
bool compositorLaysOutInDevicePixels(const QDBusConnection &bus);

// Tests on the X11 or offscreen platforms stand in for a Wayland compositor that does (true) or
// does not (false); nullopt asks the compositor again.
void setDevicePixelLayoutForTests(std::optional<bool> devicePixels);

} // namespace KavrelScreenPixels

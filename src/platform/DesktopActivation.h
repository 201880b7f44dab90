#pragma once

#include <QString>

// The desktop's leave for a window to come forward with the keyboard: the token a launcher hands
// a program it starts (XDG_ACTIVATION_TOKEN under Wayland, DESKTOP_STARTUP_ID under X11). A
// second start hands its token on to the running copy, whose window then comes forward in the
// second start's place; without one the desktop's own rules decide (a Wayland compositor may
// leave a covered window where it is). Main thread only.
namespace DesktopActivation {

// The longest token taken; launchers make short ones.
constexpr qsizetype maximumTokenLength = 512;

// The token this start was given; empty when none. Read before the windowing platform starts,
// which takes it for itself.
QString launchToken();
// Whether `token` can be a launcher's token: printable characters without spaces, not too long.
bool isPlausibleToken(const QString &token);
// The next window this program asks the desktop to activate does so with `token`.
void useForNextActivation(const QString &token);
// Called just before the program asks the desktop to activate the top-level window `windowId`:
// hands it the token waiting for it, if any, once.
void beforeActivating(quint32 windowId);
// The time of the user's action that an X11 startup id carries ("…_TIME<time>"); 0 when none.
quint32 startupTime(const QString &startupId);

} // namespace DesktopActivation

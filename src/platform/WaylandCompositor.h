#pragma once

// What a Wayland compositor lets a client know of its windows. It never says whether a window is
// minimized, covered or on another workspace; it only stops drawing it (Qt then counts the window
// unexposed), and which of those it stops drawing differs from desktop to desktop.
namespace WaylandCompositor {

// Whether a window the compositor stopped drawing is surely out of the user's sight (minimized,
// or on a workspace the user left), never merely covered: true on a desktop whose compositor
// draws covered windows on (KDE's). GNOME's compositor stops drawing a covered window too, and of
// the others nothing is known.
bool undrawnMeansOutOfSight();
// Whether the program is a Wayland client of a compositor that hands every window it maps the
// keyboard, the one on screen before losing it whatever the user was doing there: GNOME's. It
// gives a Wayland window no time of a user's action to weigh against the focused window's, and
// a window it maps without the keyboard it stacks below the focused one, out of sight. KDE's
// weighs the window's activation token and leaves the keyboard where it is; through XWayland the
// window manager's own rules for X11 windows hold.
bool handsMappedWindowsTheKeyboard();
// Whether the program is a Wayland client of GNOME's compositor.
bool clientOfGnome();

} // namespace WaylandCompositor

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

} // namespace WaylandCompositor

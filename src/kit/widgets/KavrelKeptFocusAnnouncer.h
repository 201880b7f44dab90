#pragma once

// A control that keeps the keyboard while its name or its availability changes (the start button
// that becomes the stop button, a microphone switch, a control held unable to act while its work
// runs) is told to a screen reader as the keyboard coming to it is: the reader then speaks it
// whole, its new name, its role and whether it can act.
//
// Neither of the usual ways reaches the user. Qt 6.4's bus bridge tells of a new name with the
// object where the name belongs, a form screen readers drop; and Orca speaks a control that keeps
// the focus only when the focus comes to an object it has not spoken yet (a focus on the object it
// is on is no news, and a button's new name or state alone is spoken as its expandable state,
// nothing for a plain button). So the control is handed out anew, under a new identity on the bus,
// and a focus event tells of it, as when the focus moved to another control before controls kept
// the keyboard. A change that leaves the control reading as it was last told (a view refreshed
// with the name it shows already) tells nothing: the reader would say the same control again.
//
// Two moves of the keyboard Qt tells wrongly are told the same way. A popup (a menu, a list of
// choices) that closes hands the keyboard back to the control that had it before without a word:
// the control is told as the keyboard coming to it once the popup is gone, unless Qt told it
// meanwhile. And a field that takes the keyboard tells of its selection and its caret (Tab selects
// its text) before its focus: a screen reader moves to it on the caret without a word and takes
// the focus that follows for no news. What a control with the keyboard tells of its caret and its
// selection before its focus is told waits until right after it (or, should no focus come, until
// Qt is done with the move).
//
// Everything else Qt tells the bus passes through (or to whoever listened before, as a test may)
// unchanged, but a change of a secret field's text, which goes as its mask tells it
// (KavrelBoundedText::masked()) and a notice's showing, which the notice tells itself
// (KavrelSpokenNotice.h); the announcement follows once the change is done. Main thread only.
namespace KavrelKeptFocusAnnouncer {

void install();

} // namespace KavrelKeptFocusAnnouncer

#pragma once

class QAccessibleEvent;
class QLabel;
class QObject;

// A message that appears in answer to what the user did (a refused sign-in, a failed start, a
// refused delete) is spoken by a screen reader as it appears, while the keyboard stays where it is.
//
// Qt 6.4's bus bridge passes no alert on to the bus. A screen reader speaks a part that reads as a
// notification when the bus tells that it is showing: a notice reads so, under the words it shows,
// and tells it is showing when it comes into sight with words to say, and again when its words
// change while it is in sight (the same words again are no news until it has left). Qt's own
// telling of its showing, as its page or its window is shown, is held back: the notice tells it
// once, with its words set. Everything else Qt tells the bus passes on as it came. Main thread only.
namespace KavrelSpokenNotice {

// Makes the label `words` a notice, for as long as it lives.
void follow(QLabel *words);

// Whether `object` is a notice.
bool isNotice(const QObject *object);

// Whether Qt's `event` is held back from the bus: a notice's showing that is not its own telling.
// Hears a notice's change of words. What stands between Qt and the bus asks it of every event
// (KavrelKeptFocusAnnouncer.h).
bool heldBack(QAccessibleEvent *event);

} // namespace KavrelSpokenNotice

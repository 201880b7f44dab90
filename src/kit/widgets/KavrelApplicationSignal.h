#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <utility>

// The application's own signals and those of its screens (the keyboard moving between widgets,
// the focus window, screens coming and going, the program turning active) reach every object that
// listens, one that is being destroyed too: Qt lets go of a receiver only in QObject's destructor,
// the last of all, and clears a QPointer there. Before it, QWidget's destructor deletes the
// widget's children; a child with the keyboard gives it up on its way out, and the application
// tells every listener, the parent included, whose own class is gone by then. So every handler of
// such a signal is connected here, and runs only while its receiver is whole. An event filter
// installed on the application needs nothing more: the virtual call reaches the base class's
// filter once the receiver's own class is gone. Main thread only.
namespace KavrelApplicationSignal {

// Whether an object is still of the class it had when this was taken (or of a class derived from
// it): true until that class's destructor has run, where a QPointer stays set until QObject's
// destructor. Taken in a constructor, the class is the constructor's own.
class Whole
{
public:
    explicit Whole(QObject *object) : m_object(object), m_class(object ? object->metaObject() : nullptr) {}

    bool isWhole() const { return m_object && m_object->metaObject()->inherits(m_class); }
    explicit operator bool() const { return isWhole(); }
    QObject *get() const { return isWhole() ? m_object.data() : nullptr; }

private:
    QPointer<QObject> m_object;
    const QMetaObject *m_class;
};

// QObject::connect of an application-wide sender's signal to `handler`, which gets all the
// signal's arguments and runs only while `receiver` is whole. The connection goes with `receiver`.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection connect(Sender *sender, Signal signal, QObject *receiver, Handler handler)
{
    return QObject::connect(sender, signal, receiver,
                            [whole = Whole(receiver), handler = std::move(handler)](auto &&...arguments) -> void {
                                if (whole)
                                    handler(std::forward<decltype(arguments)>(arguments)...);
                            });
}

} // namespace KavrelApplicationSignal

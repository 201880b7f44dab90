#pragma once

// The accessibility bus a screen reader listens on, for a test on the test services' X server:
// with it Qt tells of focus and changes (offscreen, or with no bus, Qt tells no one), and its item
// views keep their accessible rows in step with their models.

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QVariant>

namespace AccessibilityBus {

// What an event was about, read when it was sent.
struct Event
{
    QAccessible::Event type;
    QAccessible::Id id;
    QAccessible::Role role;
    QString name;
    QString parentName;
};

class Listener
{
public:
    // Starts the bus and waits until Qt tells it of events; fails the running test otherwise.
    // When `hear`, the test sees the events Qt sends, instead of the bus; with `passOn` as well,
    // the events go on afterwards to whoever heard them before (the kit's announcer, Qt's bridge).
    explicit Listener(bool hear = true, bool passOn = false);
    ~Listener();

    // The events since the last call, oldest first.
    QList<Event> take();

private:
    QProcess m_launcher;
    bool m_hears;
    QAccessible::UpdateHandler m_previous = nullptr;
};

// A client's call over the bus to `part` of this program, and what came back (an error where
// nothing did).
QDBusMessage ask(QAccessibleInterface *part, const QString &interface, const QString &member,
                 const QList<QVariant> &arguments = {});

// A client elsewhere on the bus that listens for events of the kinds it names
// ("object:state-changed:showing"), as a screen reader does: the bridge sends them once it knows
// someone listens (ready() says when it has heard of it).
class Heard final : public QObject
{
    Q_OBJECT

public:
    struct Signal
    {
        QString member; // "StateChanged"
        QString path;   // the part's
        QString detail; // "showing"
        int detail1 = 0;
    };

    explicit Heard(const QStringList &kinds);
    ~Heard() override;

    // The signals heard since the last call, oldest first.
    QList<Signal> take();

private Q_SLOTS:
    void heard(const QDBusMessage &message);

private:
    QDBusConnection m_connection;
    QList<Signal> m_signals;
};

} // namespace AccessibilityBus

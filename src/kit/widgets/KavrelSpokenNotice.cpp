#include "kit/widgets/KavrelSpokenNotice.h"

#include <QAccessible>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QVariant>

#include <utility>

namespace {

// Whether the showing going out is a notice's own.
bool telling = false;

const char *const noticeProperty = "kavrelSpokenNotice";

// Follows a notice's coming into sight and its words, and tells them once a turn of the event loop
// has settled them (a message area is shown before its words are set).
class Follower final : public QObject
{
public:
    explicit Follower(QLabel *words) : QObject(words), m_words(words)
    {
        words->setProperty(noticeProperty, QVariant::fromValue<QObject *>(this));
        words->installEventFilter(this);
    }

    static Follower *of(const QObject *object)
    {
        return object ? static_cast<Follower *>(object->property(noticeProperty).value<QObject *>()) : nullptr;
    }

    void changed()
    {
        if (std::exchange(m_due, true))
            return;
        QMetaObject::invokeMethod(this, [this] { tell(); }, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            changed();
        else if (event->type() == QEvent::Hide)
            m_told.clear();
        return false;
    }

private:
    void tell()
    {
        m_due = false;
        const QString words = m_words->text();
        if (!m_words->isVisible() || words.isEmpty() || words == m_told || !QAccessible::isActive())
            return;
        m_told = words;
        const bool outer = std::exchange(telling, true);
        QAccessibleEvent showing(m_words, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&showing);
        telling = outer;
    }

    QLabel *m_words;
    // The words told while the notice stayed in sight.
    QString m_told;
    bool m_due = false;
};

} // namespace

namespace KavrelSpokenNotice {

void follow(QLabel *words)
{
    if (words && !Follower::of(words))
        new Follower(words);
}

bool isNotice(const QObject *object)
{
    return Follower::of(object) != nullptr;
}

bool heldBack(QAccessibleEvent *event)
{
    Follower *notice = event->child() < 0 ? Follower::of(event->object()) : nullptr;
    if (!notice)
        return false;
    if (event->type() == QAccessible::NameChanged)
        notice->changed();
    return event->type() == QAccessible::ObjectShow && !telling;
}

} // namespace KavrelSpokenNotice

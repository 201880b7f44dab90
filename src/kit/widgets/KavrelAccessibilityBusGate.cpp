#include "kit/widgets/KavrelAccessibilityBusGate.h"

#include "kit/widgets/KavrelBoundedEditableText.h"

#include <QAccessible>
#include <QClipboard>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QHash>
#include <QWidget>

#include <algorithm>

namespace {

// Where Qt's bridge answers for every accessible part, on the connection it names "a11y".
const QString bridgePath = QStringLiteral("/org/a11y/atspi/accessible");
const QString busName = QStringLiteral("a11y");
const QString editableTextInterface = QStringLiteral("org.a11y.atspi.EditableText");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The part at `path`, as the bridge finds it: the program itself at "root", otherwise the
// accessible id the path ends in.
QAccessibleInterface *partAt(const QString &path)
{
    if (!path.startsWith(bridgePath + QLatin1Char('/')))
        return nullptr;
    const QStringView last = QStringView(path).mid(bridgePath.size() + 1);
    if (last == QLatin1String("root"))
        return QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    bool isNumber = false;
    const QAccessible::Id id = last.toUInt(&isNumber);
    return isNumber ? QAccessible::accessibleInterface(id) : nullptr;
}

// Makes the edit `message` asks of a part and answers it; false where the bridge is to answer.
bool answerEdit(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.interface() != editableTextInterface)
        return false;
    const QString member = message.member();
    const QString signature = message.signature();
    static const QHash<QString, QString> takes{
        {QStringLiteral("SetTextContents"), QStringLiteral("s")}, {QStringLiteral("InsertText"), QStringLiteral("isi")},
        {QStringLiteral("DeleteText"), QStringLiteral("ii")},     {QStringLiteral("CutText"), QStringLiteral("ii")},
        {QStringLiteral("PasteText"), QStringLiteral("i")},       {QStringLiteral("CopyText"), QStringLiteral("ii")},
    };
    const auto expected = takes.constFind(member);
    if (expected == takes.cend())
        return false;
    if (signature != *expected) {
        connection.send(message.createErrorReply(QDBusError::InvalidArgs,
                                                 QStringLiteral("%1 takes (%2), not (%3)").arg(member, *expected, signature)));
        return true;
    }
    // A copy changes nothing, and a part that is not there is the bridge's to answer, as it
    // answers every other question of it.
    QAccessibleInterface *part = member != QLatin1String("CopyText") ? partAt(message.path()) : nullptr;
    if (!part)
        return false;

    const QList<QVariant> arguments = message.arguments();
    auto *edits = dynamic_cast<KavrelBoundedEditableText *>(part->editableTextInterface());
    const QAccessibleTextInterface *text = part->textInterface();
    bool done = false;
    if (edits && text) {
        const int first = arguments.at(0).toInt();
        if (member == QLatin1String("SetTextContents")) {
            done = edits->edit(0, text->characterCount(), arguments.at(0).toString());
        } else if (member == QLatin1String("InsertText")) {
            // A length below none inserts nothing, as the bridge reads it.
            done = edits->edit(first, first, arguments.at(1).toString().left(std::max(0, arguments.at(2).toInt())));
        } else if (member == QLatin1String("DeleteText")) {
            done = edits->edit(first, arguments.at(1).toInt(), QString());
        } else if (member == QLatin1String("CutText")) {
            // What is cut is what the text reads (a password field's mask), and only once it is gone.
            const int end = arguments.at(1).toInt();
            const QString cut = text->text(first, end);
            done = edits->edit(first, end, QString());
            if (done)
                QGuiApplication::clipboard()->setText(cut);
        } else {
            done = edits->edit(first, first, QGuiApplication::clipboard()->text());
        }
    }
    connection.send(message.createReply(done));
    return true;
}

// The box on the screen of the characters from `start` up to `end` (-1 the end of the text), in
// the coordinates asked for (0 the screen's, 1 the window's, 2 the parent's). The bridge adds the
// character at `end` itself to the box: a line's box then reaches down to the start of the next
// line, and a word's or a character's at the end of a line spans the width of the text, so that a
// screen reader's review of the window joins the lines of texts side by side and cuts the words
// at their edges.
QList<QVariant> rangeExtents(QAccessibleInterface *part, QAccessibleTextInterface *text, int start, int end, uint coordinates)
{
    if (end == -1)
        end = text->characterCount();
    QRect box;
    for (int at = std::max(0, start); at < std::min(end, text->characterCount()); ++at)
        box |= text->characterRect(at);
    if (box.isEmpty())
        return {-1, -1, 0, 0};
    const QAccessibleInterface *frame = coordinates == 2 ? part->parent() : nullptr;
    if (coordinates == 1) {
        frame = part;
        while (frame && frame->role() != QAccessible::Window && frame->role() != QAccessible::Dialog)
            frame = frame->parent();
    }
    if (frame)
        box.translate(-frame->rect().topLeft());
    return {box.x(), box.y(), box.width(), box.height()};
}

// The states the bus knows a part by, as the bridge tells them (the AT-SPI state numbers), and
// whether a press opens a menu or a list, which the bridge leaves out: a screen reader then takes
// a button that opens a menu for one that acts at once.
quint64 busStates(QAccessibleInterface *part)
{
    enum : quint64 {
        active = 1,
        busy = 3,
        checked = 4,
        collapsed = 5,
        editable = 7,
        enabled = 8,
        expanded = 10,
        focusable = 11,
        focused = 12,
        indeterminate = 13,
        managesDescendants = 14,
        modal = 15,
        multiLine = 16,
        multiselectable = 17,
        pressed = 20,
        resizable = 21,
        selectable = 22,
        selected = 23,
        sensitive = 24,
        showing = 25,
        transient = 28,
        visible = 30,
        animated = 35,
        isDefault = 39,
        visited = 40,
        hasPopup = 42,
    };
    const QAccessible::State state = part->state();
    quint64 bits = 0;
    const auto set = [&bits](quint64 bit, bool on) {
        if (on)
            bits |= quint64(1) << bit;
    };
    set(active, state.active);
    set(editable, state.editable && !state.readOnly);
    set(enabled, !state.disabled);
    set(sensitive, !state.disabled);
    set(selected, state.selected);
    set(focused, state.focused);
    set(pressed, state.pressed);
    set(checked, state.checked);
    set(indeterminate, state.checkStateMixed);
    set(isDefault, state.defaultButton);
    set(expanded, state.expanded);
    set(collapsed, state.collapsed);
    set(busy, state.busy);
    set(animated, state.marqueed || state.animated);
    set(showing, !state.invisible && !state.offscreen);
    set(visible, !state.invisible && !state.offscreen);
    set(resizable, state.sizeable);
    set(focusable, state.focusable);
    set(selectable, state.selectable || state.extSelectable);
    set(visited, state.traversed);
    set(multiselectable, state.multiSelectable);
    set(modal, state.modal);
    set(multiLine, state.multiLine);
    set(managesDescendants, part->tableInterface() != nullptr);
    set(transient, part->role() == QAccessible::TreeItem || part->role() == QAccessible::ListItem);
    set(hasPopup, state.hasPopup);
    return bits;
}

// Answers what the bridge answers wrongly of a part: its text's range extents, and the states of
// a part that opens a popup; false where the bridge is to answer.
bool answerGeometryOrState(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QString member = message.member();
    const bool range = message.interface() == textInterface && member == QLatin1String("GetRangeExtents")
                       && message.signature() == QLatin1String("iiu");
    const bool states = message.interface() == accessibleInterface && member == QLatin1String("GetState");
    if (!range && !states)
        return false;
    QAccessibleInterface *part = partAt(message.path());
    if (!part || !part->isValid())
        return false;
    const QList<QVariant> arguments = message.arguments();
    if (range) {
        QAccessibleTextInterface *text = part->textInterface();
        if (!text || arguments.at(2).toUInt() > 2)
            return false;
        QDBusMessage reply = message.createReply(rangeExtents(part, text, arguments.at(0).toInt(), arguments.at(1).toInt(),
                                                              arguments.at(2).toUInt()));
        return connection.send(reply);
    }
    if (!part->state().hasPopup)
        return false;
    static const QMetaType registered = qDBusRegisterMetaType<QList<uint>>();
    Q_UNUSED(registered);
    const quint64 bits = busStates(part);
    const QList<uint> words{uint(bits & 0xffffffffu), uint(bits >> 32)};
    return connection.send(message.createReply(QVariant::fromValue(words)));
}

// A part as the bus names it: the connection that answers for it and its path there.
struct PartReference
{
    QString service;
    QDBusObjectPath path;
};

QDBusArgument &operator<<(QDBusArgument &argument, const PartReference &reference)
{
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PartReference &reference)
{
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(PartReference)

namespace {

// The menu button that opened the popup menu `part` and counts it among its parts while it is
// open (KavrelAccessibleFactory), with the menu's index there; none for any other part.
QAccessibleInterface *menuButtonOf(QAccessibleInterface *part, int *index)
{
    if (!part || !part->isValid() || part->role() != QAccessible::PopupMenu || !part->object() || !part->object()->isWidgetType())
        return nullptr;
    QWidget *owner = static_cast<QWidget *>(part->object())->parentWidget();
    QAccessibleInterface *button = owner ? QAccessible::queryAccessibleInterface(owner) : nullptr;
    if (!button || !button->state().hasPopup)
        return nullptr;
    for (int at = button->childCount() - 1; at >= 0; --at) {
        QAccessibleInterface *child = button->child(at);
        if (child && child->object() == part->object()) {
            *index = at;
            return button;
        }
    }
    return nullptr;
}

// Answers what a menu a menu button opened is, and where it stands: a menu, under that button.
// Qt's menus name the application their parent, which counts no popup among its parts, and a
// screen reader takes a part found nowhere under its parent for one that has gone; nor does it
// name a popup menu it walks into, where it names a menu. It spoke the first item alone, and
// nothing said a menu opened. False where the bridge is to answer.
bool answerMenuOfAButton(const QDBusMessage &message, const QDBusConnection &connection)
{
    enum class Asked { index, parent, role, roleName };
    const QString member = message.member();
    Asked asked;
    if (message.interface() == accessibleInterface && member == QLatin1String("GetIndexInParent"))
        asked = Asked::index;
    else if (message.interface() == accessibleInterface && member == QLatin1String("GetRole"))
        asked = Asked::role;
    else if (message.interface() == accessibleInterface && member == QLatin1String("GetRoleName"))
        asked = Asked::roleName;
    else if (message.interface() == propertiesInterface && member == QLatin1String("Get")
             && message.signature() == QLatin1String("ss") && message.arguments().at(0).toString() == accessibleInterface
             && message.arguments().at(1).toString() == QLatin1String("Parent"))
        asked = Asked::parent;
    else
        return false;
    int index = -1;
    QAccessibleInterface *button = menuButtonOf(partAt(message.path()), &index);
    if (!button)
        return false;
    constexpr uint menuRole = 33; // the bus's number for a menu
    switch (asked) {
    case Asked::index:
        return connection.send(message.createReply(index));
    case Asked::role:
        return connection.send(message.createReply(menuRole));
    case Asked::roleName:
        return connection.send(message.createReply(QStringLiteral("menu")));
    case Asked::parent:
        break;
    }
    static const QMetaType registered = qDBusRegisterMetaType<PartReference>();
    Q_UNUSED(registered);
    const PartReference reference{connection.baseService(),
                                  QDBusObjectPath(bridgePath + QLatin1Char('/') + QString::number(QAccessible::uniqueId(button)))};
    return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(reference)))));
}

class Activation final : public QAccessible::ActivationObserver
{
public:
    void accessibilityActiveChanged(bool active) override
    {
        // The bridge registers itself right after it says it is active.
        if (active && QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), &KavrelAccessibilityBusGate::install, Qt::QueuedConnection);
    }
};

} // namespace

KavrelAccessibilityBusGate::KavrelAccessibilityBusGate(QDBusVirtualObject *bridge, QObject *parent)
    : QDBusVirtualObject(parent), m_bridge(bridge)
{
}

void KavrelAccessibilityBusGate::install()
{
    static Activation activation;
    static const bool observed = [] {
        QAccessible::installActivationObserver(&activation);
        return true;
    }();
    Q_UNUSED(observed);
    if (QAccessible::isActive())
        standInFront();
}

void KavrelAccessibilityBusGate::standInFront()
{
    QDBusConnection bus(busName);
    if (!bus.isConnected() || !QCoreApplication::instance())
        return;
    auto *bridge = qobject_cast<QDBusVirtualObject *>(bus.objectRegisteredAt(bridgePath));
    if (!bridge || qobject_cast<KavrelAccessibilityBusGate *>(bridge))
        return;
    auto *gate = new KavrelAccessibilityBusGate(bridge, QCoreApplication::instance());
    bus.unregisterObject(bridgePath);
    if (!bus.registerVirtualObject(bridgePath, gate, QDBusConnection::SubPath)) {
        bus.registerVirtualObject(bridgePath, bridge, QDBusConnection::SubPath);
        delete gate;
    }
}

QDBusMessage KavrelAccessibilityBusGate::admitted(const QDBusMessage &message)
{
    QDBusMessage admitted = message;
    QList<QVariant> arguments = message.arguments();
    if (message.member() == QLatin1String("InsertText") && message.interface() == editableTextInterface
        && arguments.size() == 3) {
        const int length = arguments.at(2).toInt();
        const int sent = int(std::min<qsizetype>(arguments.at(1).toString().size(), length));
        if (sent != length) {
            arguments[2] = sent;
            admitted.setArguments(arguments);
        }
    }
    return admitted;
}

QString KavrelAccessibilityBusGate::introspect(const QString &path) const
{
    return m_bridge ? m_bridge->introspect(path) : QString();
}

bool KavrelAccessibilityBusGate::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (!m_bridge)
        return false;
    const QDBusMessage asked = admitted(message);
    return answerEdit(asked, connection) || answerGeometryOrState(asked, connection) || answerMenuOfAButton(asked, connection)
           || m_bridge->handleMessage(asked, connection);
}

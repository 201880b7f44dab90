// An insert a client sends over the accessibility bus names its text and a length, which clients
// count in UTF-8 bytes: the field gets the text sent, never what Qt's bridge would pad it with
// past its end, and a shorter length still cuts it. On the test X server with the bus up, a real
// client's insert reaches a real field through the gate, as typing.
//
// And a client's edit is answered with what became of it: a part the user types nothing into
// lists no editable text on the bus, and its edits answer false and change nothing; a field the
// user types into lists it, and its edits answer whether the field took them.

#include "kit/widgets/KavrelAccessibilityBusGate.h"
#include "kit/widgets/KavrelAccessibleFactory.h"
#include "support/AccessibilityBus.h"
#include "support/X11TestMain.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <climits>
#include <functional>
#include <memory>

namespace {

// The EditableText interface name, used both as the interface of every edit call and as the entry
// that GetInterfaces is expected to list only for a field the user types into.
const QString editableText = QStringLiteral("org.a11y.atspi.EditableText");

// Builds an InsertText call without sending it; lengthOfAnInsert hands it straight to
// KavrelAccessibilityBusGate::admitted, so the fixed destination and path only need to look like a
// client's.
QDBusMessage insert(int position, const QString &text, int length)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral(":1.1"), QStringLiteral("/org/a11y/atspi/accessible/1"),
                                                          editableText, QStringLiteral("InsertText"));
    // The arguments go in InsertText's order (position, text, length), because the gate and the
    // bridge read them by their place.
    message << position << text << length;
    return message;
}

enum class Part { field, disabledField, readOnlyView, button, label, listItem };

// A client's call over the bus to this program, and what came back (an error where nothing did).
QDBusMessage ask(const QString &path, const QString &interface, const QString &member, const QList<QVariant> &arguments = {})
{
    // Refers to the connection already registered under the name "a11y"; each test calls busUp
    // first, which waits until that connection is connected.
    QDBusConnection a11y(QStringLiteral("a11y"));
    // Addressed to this program's own unique name on that bus, so the call reaches this process's
    // bridge and gate exactly as another client's would.
    QDBusMessage call = QDBusMessage::createMethodCall(a11y.baseService(), path, interface, member);
    call.setArguments(arguments);
    // Sent asynchronously with a 20000 ms timeout, so the event loop that qWaitFor spins can serve
    // the call while this thread waits for its answer.
    QDBusPendingCallWatcher answer(a11y.asyncCall(call, 20000));
    (void)QTest::qWaitFor([&answer] { return answer.isFinished(); }, BusyMachine::stepLimitMs);
    // A reply, or an error message; callers check its type before reading its arguments.
    return answer.reply();
}

} // namespace

class tst_KavrelAccessibilityBusGate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Installed before any widget is built, so the accessible interfaces behind every row's
    // widgets come from this factory.
    void initTestCase() { KavrelAccessibleFactory::install(); }
    // Dropping the listener at the end takes the one shared bus down.
    void cleanupTestCase() { m_bus.reset(); }
    void lengthOfAnInsert_data();
    void lengthOfAnInsert();
    void clientsInsertReachesTheField_data();
    void clientsInsertReachesTheField();
    void editsAnswerWhatBecameOfThem_data();
    void editsAnswerWhatBecameOfThem();
    void editsWithArgumentsTheyDoNotTake();

private:
    // Fails the running test unless the bus is up and the gate stands in front of the bridge.
    void busUp();

    // One bus for every row: Qt's bridge joins the first one only.
    std::unique_ptr<AccessibilityBus::Listener> m_bus;
};

// The expected length is the sent one capped at the text's length in UTF-16 units. "встреча" is 7
// units and 14 bytes, so 14 becomes 7 and 7 stays 7. "hi 👋" is 5 units and 7 bytes, so 7 becomes
// 5. INT_MAX on "x" becomes 1, while 3, 0 and -5 pass unchanged.
void tst_KavrelAccessibilityBusGate::lengthOfAnInsert_data()
{
    QTest::addColumn<QDBusMessage>("message");
    QTest::addColumn<int>("length");
    QTest::newRow("ASCII, its length") << insert(0, QStringLiteral("ada"), 3) << 3;
    QTest::newRow("Cyrillic, its length in bytes") << insert(0, QStringLiteral("встреча"), 14) << 7;
    QTest::newRow("Cyrillic, its length in characters") << insert(2, QStringLiteral("встреча"), 7) << 7;
    QTest::newRow("shorter than the text") << insert(0, QStringLiteral("встреча"), 3) << 3;
    QTest::newRow("2147483647") << insert(0, QStringLiteral("x"), INT_MAX) << 1;
    QTest::newRow("none") << insert(0, QStringLiteral("x"), 0) << 0;
    QTest::newRow("below none") << insert(0, QStringLiteral("x"), -5) << -5;
    QTest::newRow("an emoji, its length in bytes") << insert(0, QStringLiteral("hi \U0001F44B"), 7) << 5;
}

void tst_KavrelAccessibilityBusGate::lengthOfAnInsert()
{
    QFETCH(QDBusMessage, message);
    const QList<QVariant> sent = message.arguments();
    // admitted is called as a static function on a bare message, so this test needs neither an X
    // server nor a bus.
    const QDBusMessage admitted = KavrelAccessibilityBusGate::admitted(message);
    // Only the length may change: there are still three arguments, and position, text, member and
    // path come out as they went in.
    QCOMPARE(admitted.arguments().size(), 3);
    QCOMPARE(admitted.arguments().at(0), sent.at(0));
    QCOMPARE(admitted.arguments().at(1), sent.at(1));
    QTEST(admitted.arguments().at(2).toInt(), "length");
    QCOMPARE(admitted.member(), message.member());
    QCOMPARE(admitted.path(), message.path());

    // Everything else passes as it came.
    for (const QString &member : {QStringLiteral("DeleteText"), QStringLiteral("SetTextContents")}) {
        // The same 14 that is cut for InsertText must stay 14 here, since only InsertText is
        // rewritten.
        QDBusMessage other = QDBusMessage::createMethodCall(QStringLiteral(":1.1"), message.path(), editableText, member);
        other << 0 << QStringLiteral("встреча") << 14;
        QCOMPARE(KavrelAccessibilityBusGate::admitted(other).arguments(), other.arguments());
    }
}

// Each row gives the field's text before, the insert (position, text, length) and the field's text
// after. "@пример.рф" is 10 characters and 18 bytes, and inserting it at 3 after "ada" appends it.
// A length of 3 keeps "вст", and INT_MAX puts the whole "x" at 1 in "ab".
void tst_KavrelAccessibilityBusGate::clientsInsertReachesTheField_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("after");
    QTest::newRow("Cyrillic, its length in bytes") << QString() << 0 << QStringLiteral("встреча") << 14 << QStringLiteral("встреча");
    QTest::newRow("an address") << QString() << 0 << QStringLiteral("ada@example.com") << 15 << QStringLiteral("ada@example.com");
    QTest::newRow("at the end") << QStringLiteral("ada") << 3 << QStringLiteral("@пример.рф") << 18 << QStringLiteral("ada@пример.рф");
    QTest::newRow("shorter than the text") << QString() << 0 << QStringLiteral("встреча") << 3 << QStringLiteral("вст");
    QTest::newRow("2147483647") << QStringLiteral("ab") << 1 << QStringLiteral("x") << INT_MAX << QStringLiteral("axb");
}

void tst_KavrelAccessibilityBusGate::clientsInsertReachesTheField()
{
    // Needs a real display and bus, so without the variable that scripts/test sets the row is
    // skipped, not failed.
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_X11"))
        QSKIP("no X server: run under scripts/test, which starts one");
    QFETCH(QString, before);
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(QString, after);
    // busUp can only fail the test and return from itself, so the caller checks for a failure and
    // stops here.
    busUp();
    if (QTest::currentTestFailed())
        return;
    QWidget window;
    auto *field = new QLineEdit(before, &window);
    (new QVBoxLayout(&window))->addWidget(field);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, BusyMachine::stepLimitMs));
    // textEdited is emitted for the user's edits and not for setText, so one signal shows the
    // insert arrived as typing.
    QSignalSpy typed(field, &QLineEdit::textEdited);
    QDBusConnection a11y(QStringLiteral("a11y"));

    // A client's call, over the bus to this program.
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(field)));
    QDBusMessage call = QDBusMessage::createMethodCall(a11y.baseService(), path, editableText, QStringLiteral("InsertText"));
    call << position << text << length;
    QDBusPendingCallWatcher inserted(a11y.asyncCall(call, 20000));
    // QTRY_VERIFY keeps the event loop running, which is what lets this process answer its own
    // call.
    QTRY_VERIFY(inserted.isFinished());
    QVERIFY2(!inserted.isError(), qPrintable(inserted.error().message()));
    QCOMPARE(field->text(), after);
    // Exactly one edit: the insert was neither split up nor repeated.
    QCOMPARE(typed.size(), 1);

    // What the bridge answers it still answers: the text, read over the bus.
    QDBusMessage read = QDBusMessage::createMethodCall(a11y.baseService(), path, QStringLiteral("org.a11y.atspi.Text"),
                                                       QStringLiteral("GetText"));
    // Start 0 and end -1 ask for the whole text.
    read << 0 << -1;
    QDBusPendingCallWatcher shown(a11y.asyncCall(read, 20000));
    QTRY_VERIFY(shown.isFinished());
    QVERIFY2(!shown.isError(), qPrintable(shown.error().message()));
    // GetText's first reply argument is the text itself, which must match what the field now
    // holds.
    QCOMPARE(shown.reply().arguments().value(0).toString(), after);
}

void tst_KavrelAccessibilityBusGate::busUp()
{
    // The listener is made once and kept for every row and test. Its constructor may fail the
    // running test, hence the check right after it.
    if (!m_bus) {
        m_bus = std::make_unique<AccessibilityBus::Listener>(false);
        if (QTest::currentTestFailed())
            return;
    }
    // The gate stands where the bridge answered, once the bridge is on the bus.
    QDBusConnection a11y(QStringLiteral("a11y"));
    // Retried until the bridge has joined the bus and the object registered at the root accessible
    // path is the gate.
    QTRY_VERIFY(a11y.isConnected()
                && qobject_cast<KavrelAccessibilityBusGate *>(a11y.objectRegisteredAt(QStringLiteral("/org/a11y/atspi/accessible"))));
}

void tst_KavrelAccessibilityBusGate::editsAnswerWhatBecameOfThem_data()
{
    QTest::addColumn<Part>("part");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QList<QVariant>>("arguments");
    QTest::addColumn<bool>("answer");
    // The part's text afterwards ("hello" before) and the clipboard's ("kept" before).
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("clipboard");

    // Must match the text the test puts on the clipboard before each edit.
    const QString kept = QStringLiteral("kept");
    // One call per edit member, each with arguments that would change "hello" if it were applied.
    const struct
    {
        const char *name;
        QString member;
        QList<QVariant> arguments;
    } everyEdit[] = {
        {"set", QStringLiteral("SetTextContents"), {QStringLiteral("renamed")}},
        {"insert", QStringLiteral("InsertText"), {0, QStringLiteral("x"), 1}},
        {"delete", QStringLiteral("DeleteText"), {0, 2}},
        {"cut", QStringLiteral("CutText"), {0, 2}},
        {"paste", QStringLiteral("PasteText"), {0}},
    };
    // Parts the user never types into: each must list no EditableText.
    const struct
    {
        const char *name;
        Part part;
    } typedIntoNever[] = {
        {"read-only text view", Part::readOnlyView}, {"button", Part::button},       {"label", Part::label},
        {"disabled field", Part::disabledField},     {"list item", Part::listItem},
    };
    // 5 parts by 5 edits gives 25 rows, all expecting false, "hello" unchanged and the clipboard
    // still "kept". A cut of 0 to 2 applied to a view would have put "he" on it.
    for (const auto &part : typedIntoNever) {
        for (const auto &edit : everyEdit) {
            QTest::addRow("%s: %s", part.name, edit.name)
                << part.part << edit.member << edit.arguments << false << QStringLiteral("hello") << kept;
        }
    }

    // The field holds 10 characters at most and takes no digit, as the user may type into it.
    const auto field = [&kept](const char *name, const QString &member, const QList<QVariant> &arguments, bool answer,
                               const QString &after, const QString &clipboard = QString()) {
        // A null clipboard argument means the clipboard must still hold "kept"; only "cut" gives
        // its own value.
        QTest::addRow("field: %s", name) << Part::field << member << arguments << answer << after
                                         << (clipboard.isNull() ? kept : clipboard);
    };
    // Setting a field answers true even when the text does not change or becomes empty.
    field("set", QStringLiteral("SetTextContents"), {QStringLiteral("bye")}, true, QStringLiteral("bye"));
    field("set to what it holds", QStringLiteral("SetTextContents"), {QStringLiteral("hello")}, true, QStringLiteral("hello"));
    field("set emptied", QStringLiteral("SetTextContents"), {QString()}, true, QString());
    // " you" makes 9 characters, within the limit of 10. "abcdef" at 0 would make 11, so that row
    // answers false.
    field("insert at the end", QStringLiteral("InsertText"), {5, QStringLiteral(" you"), 4}, true, QStringLiteral("hello you"));
    field("insert past the end", QStringLiteral("InsertText"), {6, QStringLiteral("x"), 1}, false, QStringLiteral("hello"));
    field("insert at -1", QStringLiteral("InsertText"), {-1, QStringLiteral("x"), 1}, false, QStringLiteral("hello"));
    field("insert more than it holds", QStringLiteral("InsertText"), {0, QStringLiteral("abcdef"), 6}, false, QStringLiteral("hello"));
    field("insert a digit it refuses", QStringLiteral("InsertText"), {0, QStringLiteral("7"), 1}, false, QStringLiteral("hello"));
    // The end is exclusive: deleting 1 to 3 removes "el" from "hello" and leaves "hlo".
    field("delete inside", QStringLiteral("DeleteText"), {1, 3}, true, QStringLiteral("hlo"));
    // A start after the end, or an end past the 5 characters, is refused and changes nothing.
    field("delete backwards", QStringLiteral("DeleteText"), {3, 1}, false, QStringLiteral("hello"));
    field("delete past the end", QStringLiteral("DeleteText"), {0, 9}, false, QStringLiteral("hello"));
    field("cut", QStringLiteral("CutText"), {0, 2}, true, QStringLiteral("llo"), QStringLiteral("he"));
    field("cut past the end", QStringLiteral("CutText"), {0, 9}, false, QStringLiteral("hello"));
    // Pastes the clipboard's "kept" at the end (5); 6 lies past the end and is refused.
    field("paste", QStringLiteral("PasteText"), {5}, true, QStringLiteral("hellokept"));
    field("paste past the end", QStringLiteral("PasteText"), {6}, false, QStringLiteral("hello"));
}

void tst_KavrelAccessibilityBusGate::editsAnswerWhatBecameOfThem()
{
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_X11"))
        QSKIP("no X server: run under scripts/test, which starts one");
    QFETCH(Part, part);
    QFETCH(QString, member);
    QFETCH(QList<QVariant>, arguments);
    QFETCH(bool, answer);
    QFETCH(QString, after);
    QFETCH(QString, clipboard);
    busUp();
    if (QTest::currentTestFailed())
        return;

    const QString hello = QStringLiteral("hello");
    QWidget window;
    // The layout belongs to window, and addWidget later reparents the unparented widget into it,
    // so window deletes the widget.
    auto *layout = new QVBoxLayout(&window);
    QWidget *widget = nullptr;
    std::function<QString()> text;
    switch (part) {
    case Part::field:
    case Part::disabledField: {
        auto *field = new QLineEdit(hello);
        field->setMaxLength(10);
        // The validator refuses any digit; it is parented to the field, so it goes with the field.
        field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^0-9]*")), field));
        // The disabled field is built the same way as the field, so the two rows differ only in
        // being enabled.
        field->setEnabled(part == Part::field);
        // Each part's reader gives its text after the edit, checked against the row's "after".
        text = [field] { return field->text(); };
        widget = field;
        break;
    }
    case Part::readOnlyView: {
        auto *view = new QTextEdit;
        view->setPlainText(hello);
        view->setReadOnly(true);
        text = [view] { return view->toPlainText(); };
        widget = view;
        break;
    }
    case Part::button: {
        auto *button = new QPushButton(hello);
        text = [button] { return button->text(); };
        widget = button;
        break;
    }
    case Part::label: {
        auto *label = new QLabel(hello);
        text = [label] { return label->text(); };
        widget = label;
        break;
    }
    case Part::listItem: {
        auto *list = new QListWidget;
        list->addItems({hello, QStringLiteral("world")});
        // Item 0 is the one holding "hello", which is the text the row checks.
        text = [list] { return list->item(0)->text(); };
        widget = list;
        break;
    }
    }
    layout->addWidget(widget);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, BusyMachine::stepLimitMs));
    // Set only after the window is exposed, so every row starts from the same clipboard text.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    // For the list the edit goes to its first accessible child, taken as the item, and not to the
    // list as a whole.
    if (part == Part::listItem)
        accessible = accessible->child(0);
    QVERIFY(accessible);
    // Taken before the edit so the test can later check that the edit did not rename the part.
    const QString name = accessible->text(QAccessible::Name);
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(accessible));

    const QDBusMessage interfaces = ask(path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetInterfaces"));
    QCOMPARE(interfaces.type(), QDBusMessage::ReplyMessage);
    const QStringList listed = interfaces.arguments().value(0).toStringList();
    // Every part lists Text; the joined list is printed if it does not.
    QVERIFY2(listed.contains(QStringLiteral("org.a11y.atspi.Text")), qPrintable(listed.join(QLatin1Char(' '))));
    QCOMPARE(listed.contains(editableText), part == Part::field);

    const QDBusMessage edited = ask(path, editableText, member, arguments);
    QVERIFY2(edited.type() == QDBusMessage::ReplyMessage, qPrintable(edited.errorMessage()));
    // The reply carries a single bool: whether the edit was taken.
    QCOMPARE(edited.arguments(), QList<QVariant>{answer});
    QCOMPARE(text(), after);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    // An edit refused on a part must not have renamed it, for example a button told to "set"
    // "renamed".
    if (part != Part::field)
        QCOMPARE(accessible->text(QAccessible::Name), name);
}

// Qt's bridge reads an edit's arguments by their place, whether they came or not.
void tst_KavrelAccessibilityBusGate::editsWithArgumentsTheyDoNotTake()
{
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_X11"))
        QSKIP("no X server: run under scripts/test, which starts one");
    busUp();
    if (QTest::currentTestFailed())
        return;
    QWidget window;
    auto *field = new QLineEdit(QStringLiteral("hello"), &window);
    (new QVBoxLayout(&window))->addWidget(field);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, BusyMachine::stepLimitMs));
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(field)));

    // Each call lacks an argument or gives one of the wrong type, such as CutText with its start
    // as a string.
    const struct
    {
        QString member;
        QList<QVariant> arguments;
    } edits[] = {
        {QStringLiteral("InsertText"), {0, QStringLiteral("x")}},
        {QStringLiteral("DeleteText"), {0}},
        {QStringLiteral("CutText"), {QStringLiteral("0"), 2}},
        {QStringLiteral("CopyText"), {}},
        {QStringLiteral("SetTextContents"), {}},
    };
    for (const auto &edit : edits) {
        const QDBusMessage answer = ask(path, editableText, edit.member, edit.arguments);
        // The edit is refused as a D-Bus InvalidArgs error rather than read from places that hold
        // nothing.
        QCOMPARE(answer.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(answer.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    }
    // None of the refused calls touched the text.
    QCOMPARE(field->text(), QStringLiteral("hello"));
    // A well-formed insert right after the refused calls is still taken, so they left the bridge
    // and gate working.
    QCOMPARE(ask(path, editableText, QStringLiteral("InsertText"), {5, QStringLiteral("!"), 1}).arguments(), QList<QVariant>{true});
    QCOMPARE(field->text(), QStringLiteral("hello!"));
}

// The main function is built around the test class and takes the name of the variable that the
// X-server tests require.
KAVREL_X11_TEST_MAIN(tst_KavrelAccessibilityBusGate, "KAVREL_TEST_X11")
#include "tst_KavrelAccessibilityBusGate.moc"

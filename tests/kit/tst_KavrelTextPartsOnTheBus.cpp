// What a screen reader asks of the kit's parts over the accessibility bus, on the test services' X
// server. Every kind of text part answers an attribute run that holds the offset asked, in the
// text's own offsets (a reader drops whatever piece of a line has none); a label's characters lie
// where it draws them, every point of it has the character nearest it, and a range's box holds the
// range alone. A notice is heard on the bus as a notification showing, once each time it appears
// or its words change. A widget that opens a menu reads as a push button with a popup, and its
// press opens the menu.

#include "kit/widgets/KavrelAccessibleFactory.h"
#include "kit/widgets/KavrelReadableText.h"
#include "kit/widgets/KavrelSpokenNotice.h"
#include "support/AccessibilityBus.h"
#include "support/MenuOpener.h"
#include "support/X11TestMain.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
constexpr uint screenCoordinates = 0;

// A widget whose text the arrows read.
class ReadWidget final : public QWidget, public KavrelReadableText
{
public:
    QString readableText() const override { return QStringLiteral("First line\nSecond line"); }
};

using Build = std::function<QWidget *()>;

QRect rectOf(const QList<QVariant> &answer)
{
    return answer.size() == 4 ? QRect(answer.at(0).toInt(), answer.at(1).toInt(), answer.at(2).toInt(), answer.at(3).toInt())
                              : QRect(-1, -1, -1, -1);
}

QRect characterExtents(QAccessibleInterface *part, int offset)
{
    return rectOf(AccessibilityBus::ask(part, textInterface, QStringLiteral("GetCharacterExtents"), {offset, screenCoordinates})
                      .arguments());
}

QRect rangeExtents(QAccessibleInterface *part, int start, int end)
{
    return rectOf(AccessibilityBus::ask(part, textInterface, QStringLiteral("GetRangeExtents"), {start, end, screenCoordinates})
                      .arguments());
}

int offsetAt(QAccessibleInterface *part, const QPoint &point)
{
    const QDBusMessage answer =
        AccessibilityBus::ask(part, textInterface, QStringLiteral("GetOffsetAtPoint"), {point.x(), point.y(), screenCoordinates});
    return answer.arguments().isEmpty() ? -2 : answer.arguments().first().toInt();
}

// How far `point` lies from `box` along one axis (0 within it).
int gap(int at, int low, int high)
{
    return at < low ? low - at : (at > high ? at - high : 0);
}

} // namespace

Q_DECLARE_METATYPE(Build)

class tst_KavrelTextPartsOnTheBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { KavrelAccessibleFactory::install(); }
    void cleanupTestCase() { m_bus.reset(); }
    void attributeRunsHoldTheOffset_data();
    void attributeRunsHoldTheOffset();
    void labelCharactersLieWhereDrawn();
    void noticeIsHeardOnceAsItAppears();
    void menuButtonReadsAsOneAndOpens();

private:
    // Fails the running test unless the bus is up; one bus for every test, as Qt's bridge joins the
    // first one only.
    void busUp();

    std::unique_ptr<AccessibilityBus::Listener> m_bus;
};

void tst_KavrelTextPartsOnTheBus::busUp()
{
    if (!m_bus)
        m_bus = std::make_unique<AccessibilityBus::Listener>(false);
}

void tst_KavrelTextPartsOnTheBus::attributeRunsHoldTheOffset_data()
{
    QTest::addColumn<Build>("build");
    const QString lines = QStringLiteral("The first line of the meeting\nand the second one");
    QTest::newRow("line edit") << Build([] { return new QLineEdit(QStringLiteral("hello world")); });
    QTest::newRow("password field") << Build([] {
        auto *field = new QLineEdit(QStringLiteral("secret"));
        field->setEchoMode(QLineEdit::Password);
        return field;
    });
    QTest::newRow("spin box") << Build([] {
        auto *box = new QSpinBox;
        box->setValue(42);
        return box;
    });
    QTest::newRow("text view") << Build([lines] {
        auto *view = new QTextEdit;
        view->setPlainText(lines);
        view->setReadOnly(true);
        return view;
    });
    QTest::newRow("empty text view") << Build([] { return new QTextEdit; });
    QTest::newRow("plain text view") << Build([lines] { return new QPlainTextEdit(lines); });
    QTest::newRow("label") << Build([lines] { return new QLabel(lines); });
    QTest::newRow("button") << Build([] { return new QPushButton(QStringLiteral("Start")); });
    QTest::newRow("text the arrows read") << Build([] {
        auto *read = new ReadWidget;
        read->setFocusPolicy(Qt::StrongFocus);
        return read;
    });
}

void tst_KavrelTextPartsOnTheBus::attributeRunsHoldTheOffset()
{
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_X11"))
        QSKIP("no X server: run under scripts/test, which starts one");
    QFETCH(Build, build);
    busUp();
    if (QTest::currentTestFailed())
        return;
    QWidget window;
    QWidget *part = build();
    (new QVBoxLayout(&window))->addWidget(part);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, BusyMachine::stepLimitMs));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(part);
    QVERIFY(accessible && accessible->textInterface());
    const int count = accessible->textInterface()->characterCount();

    for (const int offset : {0, count / 2, std::max(0, count - 1), count}) {
        const QDBusMessage answer = AccessibilityBus::ask(accessible, textInterface, QStringLiteral("GetAttributeRun"), {offset, false});
        QVERIFY2(answer.type() == QDBusMessage::ReplyMessage, qPrintable(answer.errorMessage()));
        const int start = answer.arguments().value(1).toInt();
        const int end = answer.arguments().value(2).toInt();
        const QString run = QStringLiteral("offset %1 of %2: run %3..%4").arg(offset).arg(count).arg(start).arg(end);
        QVERIFY2(0 <= start && start <= offset && offset <= end && end <= count, qPrintable(run));
        // The character at the offset lies in the run (the end of the text ends one).
        QVERIFY2(offset == count || offset < end, qPrintable(run));
    }
}

void tst_KavrelTextPartsOnTheBus::labelCharactersLieWhereDrawn()
{
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_X11"))
        QSKIP("no X server: run under scripts/test, which starts one");
    busUp();
    if (QTest::currentTestFailed())
        return;
    QWidget window;
    auto *label = new QLabel(QStringLiteral("We agreed to move the release under discussion to Friday.\nEveryone "
                                            "signs the final plan before the call ends."));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setMargin(6);
    label->setFixedWidth(220);
    (new QVBoxLayout(&window))->addWidget(label);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, BusyMachine::stepLimitMs));
    QAccessibleInterface *part = QAccessible::queryAccessibleInterface(label);
    QVERIFY(part && part->textInterface());
    const QRect box = part->rect();
    const int count = part->textInterface()->characterCount();

    QList<QRect> characters;
    for (int offset = 0; offset < count; ++offset) {
        const QRect extents = characterExtents(part, offset);
        QVERIFY2(!extents.isEmpty() && box.contains(extents), qPrintable(QStringLiteral("character %1").arg(offset)));
        // A character's box is its own, not its neighbour's as well.
        QCOMPARE(rangeExtents(part, offset, offset + 1), extents);
        characters.append(extents);
    }
    // The text wraps: a range's box holds its own lines, never the next line's start.
    const QRect firstWord = rangeExtents(part, 0, 2);
    QCOMPARE(firstWord.height(), characters.first().height());

    // Every point of the label, corners too, has the character nearest it: the one under it, else
    // the nearest of the line nearest it.
    for (int row = 0; row <= 8; ++row) {
        for (int column = 0; column <= 8; ++column) {
            const QPoint point = box.topLeft() + QPoint((box.width() - 1) * column / 8, (box.height() - 1) * row / 8);
            const int offset = offsetAt(part, point);
            const QString where = QStringLiteral("(%1, %2) gives %3").arg(point.x()).arg(point.y()).arg(offset);
            QVERIFY2(offset >= 0 && offset < count, qPrintable(where));
            const QRect found = characters.at(offset);
            int nearestLine = INT_MAX;
            for (const QRect &character : std::as_const(characters))
                nearestLine = std::min(nearestLine, gap(point.y(), character.top(), character.bottom()));
            QVERIFY2(gap(point.y(), found.top(), found.bottom()) == nearestLine, qPrintable(where));
            int nearestInLine = INT_MAX;
            for (const QRect &character : std::as_const(characters)) {
                if (character.top() == found.top())
                    nearestInLine = std::min(nearestInLine, gap(point.x(), character.left(), character.right()));
            }
            QVERIFY2(gap(point.x(), found.left(), found.right()) == nearestInLine, qPrintable(where));
        }
    }
    QCOMPARE(offsetAt(part, box.bottomRight() + QPoint(1, 1)), -1);
}

void tst_KavrelTextPartsOnTheBus::noticeIsHeardOnceAsItAppears()
{
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_X11"))
        QSKIP("no X server: run under scripts/test, which starts one");
    busUp();
    if (QTest::currentTestFailed())
        return;
    AccessibilityBus::Heard heard({QStringLiteral("object:state-changed:showing")});
    if (QTest::currentTestFailed())
        return;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLineEdit);
    auto *notice = new QLabel;
    KavrelSpokenNotice::follow(notice);
    layout->addWidget(notice);
    notice->hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, BusyMachine::stepLimitMs));
    QAccessibleInterface *part = QAccessible::queryAccessibleInterface(notice);
    QCOMPARE(part->role(), QAccessible::Notification);
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(part));
    // The notice's showings heard since the count was last set to none.
    int told = 0;
    const auto shown = [&heard, &path, &told] {
        for (const AccessibilityBus::Heard::Signal &signal : heard.take())
            told += signal.path == path && signal.detail == QLatin1String("showing") && signal.detail1 == 1;
        return told;
    };

    // The bridge sends the event once it has heard that a client listens for it.
    notice->setText(QStringLiteral("Wrong e-mail or password."));
    QTRY_VERIFY([&] {
        notice->hide();
        notice->show();
        QTest::qWait(100);
        return shown() > 0;
    }());
    QCOMPARE(AccessibilityBus::ask(part, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole")).arguments().value(0).toUInt(),
             101u); // notification
    QCOMPARE(part->text(QAccessible::Name), QStringLiteral("Wrong e-mail or password."));

    // Appearing is told once, with its words set after it was shown.
    notice->hide();
    notice->setText(QString());
    QTest::qWait(300);
    shown();
    told = 0;
    notice->show();
    notice->setText(QStringLiteral("The authenticator code is wrong."));
    QTRY_COMPARE(shown(), 1);
    // New words in sight are told; the same words again are not.
    notice->setText(QStringLiteral("The code is wrong or has expired."));
    QTRY_COMPARE(shown(), 2);
    notice->setText(QStringLiteral("The code is wrong or has expired."));
    QTest::qWait(300);
    QCOMPARE(shown(), 2);
    // The window shown again tells the notice in it once, Qt's own telling held back; the notice
    // hidden and shown again, once more.
    window.hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, BusyMachine::stepLimitMs));
    QTest::qWait(300);
    QCOMPARE(shown(), 3);
    notice->hide();
    notice->show();
    QTRY_COMPARE(shown(), 4);
    // Nothing to say, nothing told.
    notice->hide();
    notice->setText(QString());
    notice->show();
    QTest::qWait(300);
    QCOMPARE(shown(), 4);
}

void tst_KavrelTextPartsOnTheBus::menuButtonReadsAsOneAndOpens()
{
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_X11"))
        QSKIP("no X server: run under scripts/test, which starts one");
    busUp();
    if (QTest::currentTestFailed())
        return;
    QWidget window;
    auto *opener = new MenuOpener(QStringLiteral("Account menu"), {QStringLiteral("Sign out")});
    (new QVBoxLayout(&window))->addWidget(opener);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, BusyMachine::stepLimitMs));
    QAccessibleInterface *part = QAccessible::queryAccessibleInterface(opener);
    const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
    QCOMPARE(AccessibilityBus::ask(part, accessible, QStringLiteral("GetRole")).arguments().value(0).toUInt(), 43u); // push button
    const QDBusMessage state = AccessibilityBus::ask(part, accessible, QStringLiteral("GetState"));
    QVERIFY2(state.type() == QDBusMessage::ReplyMessage, qPrintable(state.errorMessage()));
    const QList<uint> words = qdbus_cast<QList<uint>>(state.arguments().value(0));
    QCOMPARE(words.size(), 2);
    QVERIFY(words.at(1) & (1u << (42 - 32))); // has a popup
    QVERIFY(words.at(0) & (1u << 8));         // enabled
    QVERIFY(words.at(0) & (1u << 11));        // focusable
    QCOMPARE(AccessibilityBus::ask(part, accessible, QStringLiteral("GetName")).arguments().value(0).value<QDBusVariant>().variant().toString(),
             QStringLiteral("Account menu"));

    // Its press opens the menu.
    QAccessibleActionInterface *actions = part->actionInterface();
    QVERIFY(actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    const QDBusMessage pressed = AccessibilityBus::ask(part, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"),
                                                       {int(actions->actionNames().indexOf(QAccessibleActionInterface::pressAction()))});
    QVERIFY2(pressed.type() == QDBusMessage::ReplyMessage, qPrintable(pressed.errorMessage()));
    QTRY_COMPARE(opener->opened, 1);
    QTRY_VERIFY(QApplication::activePopupWidget());

    // The menu stands under the button, where a screen reader walking up from its items finds it,
    // and reads as a menu.
    QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(QApplication::activePopupWidget());
    QCOMPARE(AccessibilityBus::ask(menu, accessible, QStringLiteral("GetRole")).arguments().value(0).toUInt(), 33u);
    const QDBusMessage place = AccessibilityBus::ask(menu, accessible, QStringLiteral("GetIndexInParent"));
    QVERIFY2(place.type() == QDBusMessage::ReplyMessage, qPrintable(place.errorMessage()));
    const int index = place.arguments().value(0).toInt();
    QVERIFY2(index >= 0, "the menu is no part of its parent");
    const auto pathOf = [](const QVariant &reference) {
        const QDBusArgument argument = reference.value<QDBusArgument>();
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        return path.path();
    };
    const QString menuPath = QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(menu));
    const QString buttonPath = QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(part));
    const QDBusMessage parent = AccessibilityBus::ask(menu, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                                      {accessible, QStringLiteral("Parent")});
    QVERIFY2(parent.type() == QDBusMessage::ReplyMessage, qPrintable(parent.errorMessage()));
    QCOMPARE(pathOf(parent.arguments().value(0).value<QDBusVariant>().variant()), buttonPath);
    const QDBusMessage child = AccessibilityBus::ask(part, accessible, QStringLiteral("GetChildAtIndex"), {index});
    QVERIFY2(child.type() == QDBusMessage::ReplyMessage, qPrintable(child.errorMessage()));
    QCOMPARE(pathOf(child.arguments().value(0)), menuPath);
    QApplication::activePopupWidget()->close();
    QTRY_COMPARE(part->childCount(), index);
}

KAVREL_X11_TEST_MAIN(tst_KavrelTextPartsOnTheBus, "KAVREL_TEST_X11")
#include "tst_KavrelTextPartsOnTheBus.moc"

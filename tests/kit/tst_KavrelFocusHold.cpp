// A control that cannot act for a while keeps the keyboard instead of Qt handing it to the next
// control; a control that goes away hands it to a chosen landing, never to a neighbour.

#include "kit/widgets/KavrelAccessibleFactory.h"
#include "kit/widgets/KavrelCapsuleButton.h"
#include "kit/widgets/KavrelFocusHold.h"
#include "kit/widgets/KavrelFocusLanding.h"
#include "kit/widgets/KavrelSwitch.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace {

// A window of buttons in a row, first to last in the tab order; the one before the last is the
// neighbour Qt would hand the keyboard to.
struct Row
{
    // Parent of every button, so destroying the Row destroys them too.
    QWidget window;
    QList<KavrelCapsuleButton *> buttons;
    // One heap-allocated spy per button, at the same index as the button. The destructor deletes
    // the spies before the window and its buttons go.
    QList<QSignalSpy *> clicks;

    // Builds count buttons, "Button 0" onward, in tab order from left to right. StrongFocus lets
    // both Tab and clicks give them the keyboard. The window is activated at once, but activation
    // may arrive later, which activeWith waits for.
    explicit Row(int count = 3)
    {
        auto *layout = new QHBoxLayout(&window);
        for (int i = 0; i < count; ++i) {
            auto *button = new KavrelCapsuleButton(&window);
            button->setText(QStringLiteral("Button %1").arg(i));
            button->setFocusPolicy(Qt::StrongFocus);
            layout->addWidget(button);
            buttons.append(button);
            clicks.append(new QSignalSpy(button, &QAbstractButton::clicked));
        }
        window.show();
        window.activateWindow();
    }
    ~Row() { qDeleteAll(clicks); }

    // The number of clicks seen so far on the button at index.
    int clicked(int index) const { return int(clicks[index]->count()); }
    // True only if the window becomes active within the wait and its focus widget is focus.
    // Waiting for activation first avoids comparing focus before the window has it.
    bool activeWith(QWidget *focus) { return QTest::qWaitForWindowActive(&window, BusyMachine::stepLimitMs) && window.focusWidget() == focus; }
};

// Paints the widget alone into a transparent image of its size, so two renders can be compared
// pixel for pixel without the window behind them.
QImage rendered(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget->render(&image);
    return image;
}

// The Description text a screen reader gets, or empty when there is no interface.
QString spokenDescription(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Description) : QString();
}

// Presses control in one of four ways named by the data rows: Space, Return, the keypad's Enter
// (hence KeypadModifier) or, for anything else, a left click at its centre.
void press(QWidget *control, const QString &how)
{
    if (how == QLatin1String("space"))
        QTest::keyClick(control, Qt::Key_Space);
    else if (how == QLatin1String("return"))
        QTest::keyClick(control, Qt::Key_Return);
    else if (how == QLatin1String("enter"))
        QTest::keyClick(control, Qt::Key_Enter, Qt::KeypadModifier);
    else
        QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
}

} // namespace

// Each test builds its own windows, so no hold or landing outlives a test.
class tst_KavrelFocusHold : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // As in the program, a screen reader reaches every control through the kit's interfaces.
    void initTestCase() { KavrelAccessibleFactory::install(); }
    void heldControlKeepsTheKeyboardAndIgnoresPresses_data();
    void heldControlKeepsTheKeyboardAndIgnoresPresses();
    void screenReaderCannotPressAHeldControl_data();
    void screenReaderCannotPressAHeldControl();
    void controlWithoutTheKeyboardIsDisabled();
    void keyboardLeavingEndsTheHold();
    void windowGoingInactiveKeepsTheHold();
    void availableAgainActsAtOnce();
    void pressBegunBeforeEndsWithoutAClick();
    void takeKeyboard_data();
    void takeKeyboard();
    void goneControlLandsOnTheLanding_data();
    void goneControlLandsOnTheLanding();
    void focusMovedByTheUserStaysWhereItWent();
};

// Every way a user can press a button, to show that the held control refuses all of them.
void tst_KavrelFocusHold::heldControlKeepsTheKeyboardAndIgnoresPresses_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Space") << "space";
    QTest::newRow("Return") << "return";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("mouse") << "mouse";
}

void tst_KavrelFocusHold::heldControlKeepsTheKeyboardAndIgnoresPresses()
{
    QFETCH(QString, how);
    Row row;
    // The middle button is used, so buttons on both sides are neighbours that Qt could hand the
    // keyboard to.
    KavrelCapsuleButton *control = row.buttons[1];
    control->setAccessibleDescription(QStringLiteral("Turns the microphone on"));
    // Given without a key, so that no focus ring is drawn in the comparison below.
    control->setFocus(Qt::OtherFocusReason);
    QVERIFY(row.activeWith(control));
    // What the same button looks like disabled.
    KavrelCapsuleButton twin;
    twin.setText(control->text());
    twin.resize(control->size());
    twin.setEnabled(false);
    const QImage disabledLook = rendered(&twin);

    // Made unavailable while it has the keyboard, the control is held. Focus stays, it draws as
    // disabled, and its description gains the unavailable sentence after its own, joined with ".
    // ".
    KavrelFocusHold::setAvailable(control, false);
    QCOMPARE(row.window.focusWidget(), control);
    QVERIFY(KavrelFocusHold::isHeld(control));
    QVERIFY(!KavrelFocusHold::looksAvailable(control));
    QCOMPARE(rendered(control), disabledLook);
    QCOMPARE(spokenDescription(control),
             QStringLiteral("Turns the microphone on. %1").arg(KavrelFocusHold::unavailableDescription()));

    // Pressed twice, so a repeated press is refused too. processEvents lets any queued click
    // arrive before the count.
    press(control, how);
    press(control, how);
    QCoreApplication::processEvents();
    QCOMPARE(row.clicked(1), 0);
    // Button 2, the next in tab order, gets neither a click nor the keyboard.
    QCOMPARE(row.clicked(2), 0);
    QCOMPARE(row.window.focusWidget(), control);
    // Asking again changes nothing.
    KavrelFocusHold::setAvailable(control, false);
    // The exact compare shows the unavailable sentence is added once, not again on the second
    // call.
    QVERIFY(KavrelFocusHold::isHeld(control));
    QCOMPARE(spokenDescription(control),
             QStringLiteral("Turns the microphone on. %1").arg(KavrelFocusHold::unavailableDescription()));
}

void tst_KavrelFocusHold::screenReaderCannotPressAHeldControl_data()
{
    // Picks which control becomes the held one and which accessible action is tried on it. The
    // checkable rows use toggle, the action such a control lists, as checked below.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("action");
    QTest::newRow("button, press") << "button" << QAccessibleActionInterface::pressAction();
    QTest::newRow("checkable button, toggle") << "checkable" << QAccessibleActionInterface::toggleAction();
    QTest::newRow("switch, toggle") << "switch" << QAccessibleActionInterface::toggleAction();
}

// A screen reader's "press" reaches a control past its keys and its clicks: a held control
// refuses it as it refuses them, and reads as not enabled while it keeps the keyboard.
void tst_KavrelFocusHold::screenReaderCannotPressAHeldControl()
{
    QFETCH(QString, control);
    QFETCH(QString, action);
    Row row;
    QAbstractButton *held = row.buttons[1];
    if (control == QLatin1String("checkable")) {
        held->setCheckable(true);
    } else if (control == QLatin1String("switch")) {
        // The switch is added to the row as a fourth control, with the same focus policy as the
        // buttons, and becomes the held control. It is a QAbstractButton, as the spies below need.
        auto *toggle = new KavrelSwitch(KavrelSwitch::Look(), &row.window);
        toggle->setAccessibleName(QStringLiteral("Microphone"));
        toggle->setFocusPolicy(Qt::StrongFocus);
        row.window.layout()->addWidget(toggle);
        toggle->show();
        held = toggle;
    }
    // Qt's own interface toggles a checkable button without a click.
    QSignalSpy clicks(held, &QAbstractButton::clicked);
    QSignalSpy toggles(held, &QAbstractButton::toggled);
    held->setFocus(Qt::OtherFocusReason);
    QVERIFY(row.activeWith(held));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(held);
    QVERIFY(accessible->actionInterface());
    QVERIFY(accessible->actionInterface()->actionNames().contains(action));
    // Before the hold, the action is listed and the part is not disabled, so the checks that
    // follow show the hold's own effect.
    QVERIFY(!accessible->state().disabled);

    KavrelFocusHold::setAvailable(held, false);
    QVERIFY(KavrelFocusHold::isHeld(held));
    // A held control reports disabled while still focused and focusable, and its action leaves the
    // list. doAction is still tried on it twice.
    const QAccessible::State state = accessible->state();
    QVERIFY(state.disabled);
    QVERIFY(state.focused && state.focusable);
    QVERIFY(!accessible->actionInterface()->actionNames().contains(action));
    accessible->actionInterface()->doAction(action);
    accessible->actionInterface()->doAction(action);
    // Qt's buttons click a moment after a press, as a click is seen.
    QTest::qWait(300);
    QCOMPARE(clicks.size(), 0);
    QCOMPARE(toggles.size(), 0);
    QCOMPARE(row.window.focusWidget(), held);

    // Able to act again, it is pressed as before.
    KavrelFocusHold::setAvailable(held, true);
    // Available again, it no longer reads as disabled and lists its action. QTRY waits for either
    // a click or a toggle, since a checkable control may only toggle.
    QVERIFY(!accessible->state().disabled);
    QVERIFY(accessible->actionInterface()->actionNames().contains(action));
    accessible->actionInterface()->doAction(action);
    QTRY_VERIFY(clicks.size() + toggles.size() > 0);
}

// A control that does not have the keyboard is not held, only disabled. Tab from button 0 skips it
// to button 2, and making it available enables it again.
void tst_KavrelFocusHold::controlWithoutTheKeyboardIsDisabled()
{
    Row row;
    row.buttons[0]->setFocus(Qt::TabFocusReason);
    QVERIFY(row.activeWith(row.buttons[0]));
    KavrelFocusHold::setAvailable(row.buttons[1], false);
    QVERIFY(!row.buttons[1]->isEnabled());
    QVERIFY(!KavrelFocusHold::isHeld(row.buttons[1]));
    QTest::keyClick(row.buttons[0], Qt::Key_Tab);
    QCOMPARE(row.window.focusWidget(), row.buttons[2]);
    KavrelFocusHold::setAvailable(row.buttons[1], true);
    QVERIFY(row.buttons[1]->isEnabled());
}

// Once Tab takes the keyboard away, the hold ends and the control is left disabled. QTRY allows
// the disabling to come after the focus change. With no description of its own, its description
// goes back to empty.
void tst_KavrelFocusHold::keyboardLeavingEndsTheHold()
{
    Row row;
    KavrelCapsuleButton *control = row.buttons[1];
    control->setFocus(Qt::TabFocusReason);
    QVERIFY(row.activeWith(control));
    KavrelFocusHold::setAvailable(control, false);
    QTest::keyClick(control, Qt::Key_Tab);
    QCOMPARE(row.window.focusWidget(), row.buttons[2]);
    QTRY_VERIFY(!control->isEnabled());
    QVERIFY(!KavrelFocusHold::isHeld(control));
    QCOMPARE(spokenDescription(control), QString());
    // Back with Shift+Tab it is skipped, as any disabled control is.
    QTest::keyClick(row.buttons[2], Qt::Key_Backtab);
    QCOMPARE(row.window.focusWidget(), row.buttons[0]);
    KavrelFocusHold::setAvailable(control, true);
    QVERIFY(control->isEnabled());
    QTest::keyClick(row.buttons[0], Qt::Key_Tab);
    QCOMPARE(row.window.focusWidget(), control);
}

// Another window taking activation does not end the hold. When the row's window is active again,
// the control is still held and Space on it gives no click.
void tst_KavrelFocusHold::windowGoingInactiveKeepsTheHold()
{
    Row row;
    KavrelCapsuleButton *control = row.buttons[1];
    control->setFocus(Qt::TabFocusReason);
    QVERIFY(row.activeWith(control));
    KavrelFocusHold::setAvailable(control, false);
    {
        // A second row of one button, destroyed at the end of the block, before the first window
        // is activated again.
        Row other(1);
        // Passes if its button has the keyboard or, failing that, if its window at least becomes
        // active.
        QVERIFY(other.activeWith(other.buttons[0]) || QTest::qWaitForWindowActive(&other.window, BusyMachine::stepLimitMs));
        QCoreApplication::processEvents();
        QVERIFY(KavrelFocusHold::isHeld(control));
        QCOMPARE(row.window.focusWidget(), control);
    }
    row.window.activateWindow();
    QVERIFY(row.activeWith(control));
    QCoreApplication::processEvents();
    QVERIFY(KavrelFocusHold::isHeld(control));
    QTest::keyClick(control, Qt::Key_Space);
    QCOMPARE(row.clicked(1), 0);
}

// Made unavailable and available again straight away, the control ends as if never held: its own
// description returns, and Space clicks it once while it keeps the keyboard.
void tst_KavrelFocusHold::availableAgainActsAtOnce()
{
    Row row;
    KavrelCapsuleButton *control = row.buttons[1];
    control->setAccessibleDescription(QStringLiteral("own"));
    control->setFocus(Qt::TabFocusReason);
    QVERIFY(row.activeWith(control));
    KavrelFocusHold::setAvailable(control, false);
    KavrelFocusHold::setAvailable(control, true);
    QVERIFY(!KavrelFocusHold::isHeld(control));
    QVERIFY(KavrelFocusHold::looksAvailable(control));
    QCOMPARE(spokenDescription(control), QStringLiteral("own"));
    QTest::keyClick(control, Qt::Key_Space);
    QCOMPARE(row.clicked(1), 1);
    QCOMPARE(row.window.focusWidget(), control);
}

// A press begun before the hold: the hold lifts the button's down state, so releasing Space
// afterwards gives no click.
void tst_KavrelFocusHold::pressBegunBeforeEndsWithoutAClick()
{
    Row row;
    KavrelCapsuleButton *control = row.buttons[1];
    control->setFocus(Qt::TabFocusReason);
    QVERIFY(row.activeWith(control));
    QTest::keyPress(control, Qt::Key_Space);
    QVERIFY(control->isDown());
    KavrelFocusHold::setAvailable(control, false);
    QVERIFY(!control->isDown());
    QTest::keyRelease(control, Qt::Key_Space);
    QCOMPARE(row.clicked(1), 0);
}

// takes is what takeKeyboard should return, and whether focus moves to button 2. held is whether
// the control is held afterwards.
void tst_KavrelFocusHold::takeKeyboard_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("takes");
    QTest::addColumn<bool>("held");
    QTest::newRow("available") << "available" << true << false;
    QTest::newRow("waiting, disabled meanwhile") << "waiting" << true << true;
    QTest::newRow("disabled by its owner") << "disabled" << false << false;
    QTest::newRow("hidden") << "hidden" << false << false;
}

void tst_KavrelFocusHold::takeKeyboard()
{
    QFETCH(QString, state);
    QFETCH(bool, takes);
    QFETCH(bool, held);
    Row row;
    row.buttons[0]->setFocus(Qt::TabFocusReason);
    QVERIFY(row.activeWith(row.buttons[0]));
    KavrelCapsuleButton *control = row.buttons[2];
    if (state == QLatin1String("waiting"))
        KavrelFocusHold::setAvailable(control, false);
    else if (state == QLatin1String("disabled"))
        control->setEnabled(false);
    else if (state == QLatin1String("hidden"))
        control->hide();

    // Focus starts on button 0; a refused call leaves it there.
    QCOMPARE(KavrelFocusHold::takeKeyboard(control), takes);
    QCOMPARE(row.window.focusWidget(), takes ? static_cast<QWidget *>(control) : row.buttons[0]);
    QCOMPARE(KavrelFocusHold::isHeld(control), held);
    // A waiting control is enabled while it holds the keyboard; one disabled by its owner stays
    // disabled.
    if (state == QLatin1String("disabled") || state == QLatin1String("waiting"))
        QCOMPARE(control->isEnabled(), held);
    // Space goes to whichever control now has the keyboard. Only button 2 is counted, and it
    // clicks only when it was available.
    QTest::keyClick(row.window.focusWidget(), Qt::Key_Space);
    QCOMPARE(row.clicked(2), state == QLatin1String("available") ? 1 : 0);
}

// change names how the control goes away. firstLandingHidden makes the second landing the expected
// one. landingWaits makes the expected landing unavailable before the move.
void tst_KavrelFocusHold::goneControlLandsOnTheLanding_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("firstLandingHidden");
    QTest::addColumn<bool>("landingWaits");
    QTest::newRow("hidden") << "hide" << false << false;
    QTest::newRow("hidden with its area") << "hideArea" << false << false;
    QTest::newRow("disabled") << "disable" << false << false;
    QTest::newRow("hidden, first landing hidden too") << "hide" << true << false;
    QTest::newRow("hidden, landing waiting") << "hide" << false << true;
}

// The area (a panel of two buttons) lies between the landing and a neighbour that "ends
// something"; Qt alone would hand the keyboard to the neighbour.
void tst_KavrelFocusHold::goneControlLandsOnTheLanding()
{
    QFETCH(QString, change);
    QFETCH(bool, firstLandingHidden);
    QFETCH(bool, landingWaits);
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *first = new KavrelCapsuleButton(&window);
    auto *second = new KavrelCapsuleButton(&window);
    auto *area = new QWidget(&window);
    auto *areaLayout = new QHBoxLayout(area);
    auto *control = new KavrelCapsuleButton(area);
    auto *sibling = new KavrelCapsuleButton(area);
    auto *neighbour = new KavrelCapsuleButton(&window);
    for (KavrelCapsuleButton *button : {first, second, control, sibling, neighbour})
        button->setFocusPolicy(Qt::StrongFocus);
    areaLayout->addWidget(control);
    areaLayout->addWidget(sibling);
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(area);
    layout->addWidget(neighbour);
    // Landings for the area in order of preference: first, then second when first is hidden.
    new KavrelFocusLanding(area, {first, second});
    window.show();
    window.activateWindow();
    // The other landing is out of the way (or the first is, and the second has to do).
    (firstLandingHidden ? first : second)->hide();
    QWidget *expected = firstLandingHidden ? second : first;
    // A landing that is waiting still gets the keyboard, as a held control.
    if (landingWaits)
        KavrelFocusHold::setAvailable(expected, false);
    QSignalSpy neighbourClicks(neighbour, &QAbstractButton::clicked);
    QList<QWidget *> visited;
    // Records each widget that receives focus, to see where the keyboard passes on its way to the
    // landing. The connection is cut before the checks.
    const auto tracking = connect(qApp, &QApplication::focusChanged, [&visited](QWidget *, QWidget *now) { visited.append(now); });
    sibling->setFocus(Qt::TabFocusReason);
    // Focus passes through sibling and then rests on control.
    control->setFocus(Qt::TabFocusReason);
    QVERIFY(QTest::qWaitForWindowActive(&window, BusyMachine::stepLimitMs));
    QCOMPARE(window.focusWidget(), control);
    // Drops the focus changes from setup, so only the move itself is counted.
    visited.clear();

    if (change == QLatin1String("hide")) {
        sibling->hide();  // so that Qt's next control is the neighbour
        visited.clear();
        control->hide();
    } else if (change == QLatin1String("hideArea")) {
        // Hiding the area hides both of its buttons at once.
        area->hide();
    } else {
        sibling->hide();
        visited.clear();
        // When the control is disabled, Qt may move the keyboard before the landing takes it, so
        // this case does not count the visits.
        control->setEnabled(false);
    }
    // Where Qt's choice shows at all, it is for the moment of the move, before any further event.
    QCoreApplication::processEvents();
    disconnect(tracking);
    QCOMPARE(window.focusWidget(), expected);
    QCOMPARE(KavrelFocusHold::isHeld(expected), landingWaits);
    QVERIFY(!visited.isEmpty());
    // Whatever else was visited, the last widget to get focus is the landing.
    QCOMPARE(visited.last(), expected);
    // A hidden control is seen to before Qt moves the keyboard: it goes nowhere else first.
    if (change != QLatin1String("disable"))
        QCOMPARE(visited.size(), 1);
    // Space on the landing. The neighbour must never have been clicked along the way.
    QTest::keyClick(window.focusWidget(), Qt::Key_Space);
    QCOMPARE(neighbourClicks.count(), 0);
}

// A landing acts only while the keyboard is inside the area as it goes away: after Tab moves to
// the neighbour, hiding the area leaves focus where it is.
void tst_KavrelFocusHold::focusMovedByTheUserStaysWhereItWent()
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *landing = new KavrelCapsuleButton(&window);
    auto *area = new QWidget(&window);
    auto *areaLayout = new QHBoxLayout(area);
    auto *control = new KavrelCapsuleButton(area);
    auto *neighbour = new KavrelCapsuleButton(&window);
    for (KavrelCapsuleButton *button : {landing, control, neighbour})
        button->setFocusPolicy(Qt::StrongFocus);
    areaLayout->addWidget(control);
    layout->addWidget(landing);
    layout->addWidget(area);
    layout->addWidget(neighbour);
    new KavrelFocusLanding(area, {landing});
    window.show();
    window.activateWindow();
    control->setFocus(Qt::TabFocusReason);
    QVERIFY(QTest::qWaitForWindowActive(&window, BusyMachine::stepLimitMs));
    // Tab from control goes to neighbour, the next in tab order, not to the landing.
    QTest::keyClick(control, Qt::Key_Tab);
    QCOMPARE(window.focusWidget(), neighbour);
    // Hiding the area later moves nothing: the keyboard is no longer in it.
    area->hide();
    QCOMPARE(window.focusWidget(), neighbour);
}

QTEST_MAIN(tst_KavrelFocusHold)
#include "tst_KavrelFocusHold.moc"

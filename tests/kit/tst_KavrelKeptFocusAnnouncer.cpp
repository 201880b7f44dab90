// A control that keeps the keyboard while its name or its availability changes is told to a screen
// reader as the keyboard coming to it: one focus event, under an identity the reader has not
// spoken yet, with its new name and state, while it keeps the keyboard. A control without the
// keyboard, or a change a reader does not speak, is told nothing more. The control a menu, a list
// of choices or a question hands the keyboard back to as it closes is told as the focus coming to
// it, and a field that takes the keyboard is told as focused before anything of its caret or its
// selection, as a client on the bus hears them. On the test X server, with the accessibility bus
// up and Qt's bridge speaking on it.

#include "kit/widgets/KavrelAccessibleFactory.h"
#include "kit/widgets/KavrelCapsuleButton.h"
#include "kit/widgets/KavrelFocusHold.h"
#include "support/AccessibilityBus.h"
#include "support/MenuOpener.h"
#include "support/X11TestMain.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

enum class Change { rename, hold, holdAndRename, release, renameAnother, describe, sameName, sameState };

// Where the keyboard goes in a row of moveIsTold().
enum class Move { menuClosed, menuClosedAfterDown, choicesClosed, questionClosed, tabIntoField, backtabIntoField };

QList<AccessibilityBus::Event> focusEvents(const QList<AccessibilityBus::Event> &events)
{
    QList<AccessibilityBus::Event> focus;
    for (const AccessibilityBus::Event &event : events) {
        if (event.type == QAccessible::Focus)
            focus.append(event);
    }
    return focus;
}

QString pathOf(QWidget *widget)
{
    return QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(widget)));
}

QByteArray described(const QList<AccessibilityBus::Heard::Signal> &heard)
{
    QStringList lines;
    for (const AccessibilityBus::Heard::Signal &signal : heard)
        lines << QStringLiteral("%1 %2 %3 %4").arg(signal.member, signal.detail).arg(signal.detail1).arg(signal.path);
    return lines.join(QLatin1String("; ")).toUtf8();
}

bool isFocus(const AccessibilityBus::Heard::Signal &signal)
{
    return signal.member == QLatin1String("StateChanged") && signal.detail == QLatin1String("focused") && signal.detail1 == 1;
}

// A key where the keyboard delivers it: to the popup open, else to the control with the keyboard.
// Sent past Qt's bridge, which would hold a key for a screen reader that is not there to answer.
void press(Qt::Key key)
{
    QPointer<QWidget> target = QApplication::focusWidget();
    if (QWidget *popup = QApplication::activePopupWidget())
        target = popup->focusWidget() ? popup->focusWidget() : popup;
    QVERIFY(target);
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target.data(), &down);
    // A popup the key closed may be gone.
    if (!target)
        return;
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target.data(), &up);
}

} // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Move)

class tst_KavrelKeptFocusAnnouncer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { KavrelAccessibleFactory::install(); }
    void cleanupTestCase() { m_bus.reset(); }
    void keptControlIsAnnounced_data();
    void keptControlIsAnnounced();
    void moveIsTold_data();
    void moveIsTold();

private:
    // Whether the bus is up, started by the first row that needs it.
    bool busUp()
    {
        if (!m_bus)
            m_bus = std::make_unique<AccessibilityBus::Listener>(true, true);
        return !QTest::currentTestFailed();
    }

    // One bus for every row: Qt's bridge joins the first one only.
    std::unique_ptr<AccessibilityBus::Listener> m_bus;
    // A client on the bus, as a screen reader is, for every event the bridge sends.
    std::unique_ptr<AccessibilityBus::Heard> m_heard;
};

void tst_KavrelKeptFocusAnnouncer::keptControlIsAnnounced_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("heard"); // the name told, or none
    QTest::addColumn<bool>("available");
    QTest::newRow("renamed") << Change::rename << QStringLiteral("Начать прослушивание") << true;
    QTest::newRow("held") << Change::hold << QStringLiteral("Остановить прослушивание") << false;
    QTest::newRow("held and renamed at once") << Change::holdAndRename << QStringLiteral("Начать прослушивание") << false;
    QTest::newRow("available again") << Change::release << QStringLiteral("Остановить прослушивание") << true;
    QTest::newRow("another control renamed") << Change::renameAnother << QString() << true;
    QTest::newRow("description changed") << Change::describe << QString() << true;
    // A view refreshed with what it already shows tells nothing anew.
    QTest::newRow("named again as it reads") << Change::sameName << QString() << true;
    QTest::newRow("held, then named again as it reads") << Change::sameState << QString() << false;
}

void tst_KavrelKeptFocusAnnouncer::keptControlIsAnnounced()
{
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_X11"))
        QSKIP("no X server: run under scripts/test, which starts one");
    QFETCH(Change, change);
    QFETCH(QString, heard);
    QFETCH(bool, available);
    if (!busUp())
        return;
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *control = new KavrelCapsuleButton(&window);
    auto *other = new KavrelCapsuleButton(&window);
    for (KavrelCapsuleButton *button : {control, other}) {
        button->setText(QStringLiteral("Остановить прослушивание"));
        button->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(button);
    }
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window, BusyMachine::stepLimitMs));
    control->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(control->hasFocus());
    // The window manager's focus settles.
    QTest::qWait(100);
    m_bus->take();
    if (change == Change::release) {
        KavrelFocusHold::setAvailable(control, false);
        QList<AccessibilityBus::Event> held;
        QTRY_VERIFY((held += focusEvents(m_bus->take()), !held.isEmpty()));
        m_bus->take();
    }
    if (change == Change::sameState) {
        KavrelFocusHold::setAvailable(control, false);
        QList<AccessibilityBus::Event> held;
        QTRY_VERIFY((held += focusEvents(m_bus->take()), !held.isEmpty()));
        QTest::qWait(100);
        m_bus->take();
    }
    const QAccessible::Id before = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(control));

    switch (change) {
    case Change::rename:
        control->setText(heard);
        break;
    case Change::hold:
        KavrelFocusHold::setAvailable(control, false);
        break;
    case Change::holdAndRename:
        KavrelFocusHold::setAvailable(control, false);
        control->setText(heard);
        break;
    case Change::release:
        KavrelFocusHold::setAvailable(control, true);
        break;
    case Change::renameAnother:
        other->setText(QStringLiteral("Начать прослушивание"));
        break;
    case Change::describe:
        control->setAccessibleDescription(QStringLiteral("Stops the meeting"));
        break;
    case Change::sameName:
        control->setAccessibleName(control->text());
        control->setAccessibleName(control->text());
        break;
    case Change::sameState:
        KavrelFocusHold::setAvailable(control, false);
        control->setAccessibleName(control->text());
        break;
    }
    QList<AccessibilityBus::Event> told;
    if (!heard.isEmpty())
        QTRY_VERIFY((told += focusEvents(m_bus->take()), !told.isEmpty()));
    // Nothing else follows.
    QTest::qWait(300);
    told += focusEvents(m_bus->take());
    QVERIFY(control->hasFocus());
    if (heard.isEmpty()) {
        QCOMPARE(told.size(), 0);
        QCOMPARE(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(control)), before);
        return;
    }
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().name, heard);
    QCOMPARE(told.first().role, QAccessible::Button);
    QVERIFY(told.first().id != before);
    QAccessibleInterface *now = QAccessible::queryAccessibleInterface(control);
    QCOMPARE(QAccessible::uniqueId(now), told.first().id);
    QVERIFY(!QAccessible::accessibleInterface(before));
    QVERIFY(now->state().focused);
    QCOMPARE(!now->state().disabled, available);
    QCOMPARE(now->text(QAccessible::Name), heard);
    QCOMPARE(now->parent()->indexOfChild(now), 0);
}

void tst_KavrelKeptFocusAnnouncer::moveIsTold_data()
{
    QTest::addColumn<Move>("move");
    QTest::addColumn<QString>("text"); // in the field
    QTest::newRow("menu closed with its first item in hand") << Move::menuClosed << QString();
    QTest::newRow("menu closed after Down") << Move::menuClosedAfterDown << QString();
    QTest::newRow("list of choices closed") << Move::choicesClosed << QString();
    QTest::newRow("question closed") << Move::questionClosed << QString();
    QTest::newRow("Tab into an empty field") << Move::tabIntoField << QString();
    QTest::newRow("Tab into a field with text") << Move::tabIntoField << QStringLiteral("утро");
    QTest::newRow("Shift+Tab into a field with text") << Move::backtabIntoField << QStringLiteral("утро");
}

void tst_KavrelKeptFocusAnnouncer::moveIsTold()
{
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_X11"))
        QSKIP("no X server: run under scripts/test, which starts one");
    QFETCH(Move, move);
    QFETCH(QString, text);
    if (!busUp())
        return;
    if (!m_heard)
        m_heard = std::make_unique<AccessibilityBus::Heard>(QStringList{QStringLiteral("object:")});
    if (QTest::currentTestFailed())
        return;
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *before = new KavrelCapsuleButton(&window);
    auto *field = new QLineEdit(&window);
    auto *menuButton = new MenuOpener(QStringLiteral("Меню аккаунта"), {QStringLiteral("Выйти"), QStringLiteral("Выйти из КАВРЕЛ")});
    menuButton->setParent(&window); // in the tab order where it stands
    auto *choices = new QComboBox(&window);
    auto *after = new KavrelCapsuleButton(&window);
    before->setText(QStringLiteral("История"));
    after->setText(QStringLiteral("Открыть"));
    field->setAccessibleName(QStringLiteral("Поиск по истории"));
    field->setText(text);
    choices->addItems({QStringLiteral("Русский"), QStringLiteral("English")});
    for (QWidget *control : std::initializer_list<QWidget *>{before, field, menuButton, choices, after}) {
        control->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(control);
    }
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget *const start = move == Move::tabIntoField ? before
                           : move == Move::backtabIntoField ? static_cast<QWidget *>(menuButton)
                           : move == Move::choicesClosed  ? static_cast<QWidget *>(choices)
                                                          : static_cast<QWidget *>(menuButton);
    QWidget *const arrival = move == Move::tabIntoField || move == Move::backtabIntoField ? field : start;
    // The bridge speaks once it has heard that the client listens: the keyboard goes to and fro,
    // a second apart (a busy bus is slow to deliver), until the client hears it arrive.
    QElapsedTimer sinceMove;
    bool arrived = false;
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        if (arrived)
            return true;
        if (!sinceMove.isValid() || sinceMove.elapsed() > 1000) {
            after->setFocus(Qt::OtherFocusReason);
            start->setFocus(Qt::OtherFocusReason);
            sinceMove.start();
        }
        const QList<AccessibilityBus::Heard::Signal> heard = m_heard->take();
        arrived = start->hasFocus() && std::any_of(heard.cbegin(), heard.cend(), [&](const auto &signal) {
                      return isFocus(signal) && signal.path == pathOf(start);
                  });
        return arrived;
    }(), 40000);

    switch (move) {
    case Move::menuClosed:
    case Move::menuClosedAfterDown:
        KavrelAccessibleFactory::openMenu(menuButton);
        QTRY_VERIFY(QApplication::activePopupWidget());
        if (move == Move::menuClosedAfterDown)
            press(Qt::Key_Down);
        press(Qt::Key_Escape);
        break;
    case Move::choicesClosed:
        choices->showPopup();
        QTRY_VERIFY(QApplication::activePopupWidget());
        press(Qt::Key_Escape);
        break;
    case Move::questionClosed: {
        auto *question = new QMessageBox(QMessageBox::Question, QStringLiteral("Удалить сессию?"), QStringLiteral("Удалить?"),
                                         QMessageBox::Yes | QMessageBox::Cancel, &window);
        question->setAttribute(Qt::WA_DeleteOnClose);
        question->open();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(question));
        press(Qt::Key_Escape);
        break;
    }
    case Move::tabIntoField:
        press(Qt::Key_Tab);
        break;
    case Move::backtabIntoField:
        press(Qt::Key_Backtab);
        break;
    }

    // Until the control the keyboard is on now is heard as focused, and a moment more for
    // anything told after.
    QList<AccessibilityBus::Heard::Signal> heard;
    const QString path = pathOf(arrival);
    QTRY_VERIFY2_WITH_TIMEOUT([&] {
        heard += m_heard->take();
        return std::any_of(heard.cbegin(), heard.cend(), [&](const auto &signal) { return isFocus(signal) && signal.path == path; });
    }(), "the control the keyboard went to was not told as focused", 20000);
    QTest::qWait(300);
    heard += m_heard->take();
    QVERIFY(arrival->hasFocus());
    QVERIFY(!QApplication::activePopupWidget());
    qsizetype focusAt = -1;
    qsizetype lastFocus = -1;
    for (qsizetype at = 0; at < heard.size(); ++at) {
        const AccessibilityBus::Heard::Signal &signal = heard.at(at);
        const bool onArrival = signal.path == path;
        if (isFocus(signal)) {
            lastFocus = at;
            if (onArrival && focusAt < 0)
                focusAt = at;
        }
        // Nothing of the field's text before its focus.
        if (onArrival && focusAt < 0)
            QVERIFY2(signal.member != QLatin1String("TextCaretMoved") && signal.member != QLatin1String("TextSelectionChanged"),
                     described(heard).constData());
    }
    // The reader ends on the control with the keyboard.
    QVERIFY2(heard.at(lastFocus).path == path, described(heard).constData());
    // A field's selection, with Tab's taking all of its text, is still told, after the focus.
    if (!text.isEmpty())
        QVERIFY(std::any_of(heard.cbegin() + focusAt, heard.cend(),
                            [&](const auto &signal) { return signal.path == path && signal.member == QLatin1String("TextSelectionChanged"); }));
}

KAVREL_X11_TEST_MAIN(tst_KavrelKeptFocusAnnouncer, "KAVREL_TEST_X11")
#include "tst_KavrelKeptFocusAnnouncer.moc"

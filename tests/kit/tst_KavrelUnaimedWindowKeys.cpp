// A window the program maps on its own account and that the windowing system hands the keyboard
// all the same (as Wayland compositors do): the keys typed for another application press, expand
// and quit nothing in it until the user aims at it; the keys come through the window as the
// windowing system's do.

#include "kit/widgets/KavrelUnaimedWindowKeys.h"
#include "kit/widgets/KavrelWindowFront.h"

#include <QApplication>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

class tst_KavrelUnaimedWindowKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysActOnlyOnceTheUserAims_data();
    void keysActOnlyOnceTheUserAims();
};

void tst_KavrelUnaimedWindowKeys::keysActOnlyOnceTheUserAims_data()
{
    // What happens after the window was mapped on the program's own account and handed the
    // keyboard: "nothing", "pointer rests" (entered where it lies, moved less than a few pixels),
    // "pointer moves", "click", "keyboard leaves and comes back" (the user switches to it),
    // "asked for" (the program brings it forward for the user).
    QTest::addColumn<QString>("between");
    QTest::addColumn<bool>("keysAct");
    QTest::newRow("nothing") << "nothing" << false;
    QTest::newRow("the pointer rests on it") << "pointer rests" << false;
    QTest::newRow("the pointer moves in it") << "pointer moves" << true;
    QTest::newRow("a click on its background") << "click" << true;
    QTest::newRow("the keyboard leaves and comes back") << "keyboard leaves and comes back" << true;
    QTest::newRow("asked for by the user") << "asked for" << true;
}

void tst_KavrelUnaimedWindowKeys::keysActOnlyOnceTheUserAims()
{
    QFETCH(QString, between);
    QFETCH(bool, keysAct);

    QWidget window;
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.resize(300, 200);
    auto *layout = new QVBoxLayout(&window);
    auto *stop = new QPushButton(QStringLiteral("Stop"));
    stop->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(stop, 0, Qt::AlignTop);
    QSignalSpy stops(stop, &QAbstractButton::clicked);
    int expands = 0;
    int quits = 0;
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), &window), &QShortcut::activated, this, [&expands] { ++expands; });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), &window), &QShortcut::activated, this, [&quits] { ++quits; });
    QWidget elsewhere;
    elsewhere.resize(100, 100);
    elsewhere.move(500, 500);
    elsewhere.show();
    QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));

    KavrelWindowFront::bringForward(&window, KavrelWindowFront::Focus::leave);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(KavrelUnaimedWindowKeys::isHeldBack(&window));
    // The windowing system hands it the keyboard as it maps it.
    window.windowHandle()->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    stop->setFocus();
    QWindow *handle = window.windowHandle();
    const QPoint empty(250, 150);

    if (between == QLatin1String("pointer rests")) {
        QTest::mouseMove(handle, empty);
        QTest::mouseMove(handle, empty + QPoint(1, 1));
    } else if (between == QLatin1String("pointer moves")) {
        QTest::mouseMove(handle, empty);
        QTest::mouseMove(handle, empty + QPoint(20, 10));
    } else if (between == QLatin1String("click")) {
        QTest::mouseClick(handle, Qt::LeftButton, {}, empty);
    } else if (between == QLatin1String("keyboard leaves and comes back")) {
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    } else if (between == QLatin1String("asked for")) {
        KavrelWindowFront::bringForward(&window, KavrelWindowFront::Focus::take);
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    stop->setFocus();

    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape})
        QTest::keyClick(handle, key);
    QTest::keyClick(handle, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(KavrelUnaimedWindowKeys::isHeldBack(&window), !keysAct);
    QCOMPARE(expands, keysAct ? 1 : 0);
    QCOMPARE(quits, keysAct ? 1 : 0);
    // Space presses the button; Return does not press a plain push button.
    QCOMPARE(stops.size(), keysAct ? 1 : 0);
}

QTEST_MAIN(tst_KavrelUnaimedWindowKeys)
#include "tst_KavrelUnaimedWindowKeys.moc"

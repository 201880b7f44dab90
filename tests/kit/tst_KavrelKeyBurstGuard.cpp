// Which key of a burst reaches a control: the keys come through the window as the windowing
// system's do, the keyboard moved between them by the program, by the user, or not at all.

#include "kit/widgets/KavrelKeyBurstGuard.h"

#include "platform/ProcessContinues.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <qpa/qwindowsysteminterface.h>

#include <csignal>
#include <thread>
#include <unistd.h>

class tst_KavrelKeyBurstGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void secondKeyOfABurst_data();
    void secondKeyOfABurst();
    void keysRightAfterAContinue_data();
    void keysRightAfterAContinue();
    void aContinueWaitsForTheMainThread();
    void keyPressedRightAfterAnArrivalComesLate_data();
    void keyPressedRightAfterAnArrivalComesLate();
};

namespace {

// An active window whose one button, Stop, holds the keyboard, once the burst of its showing is
// over; null when the window never became active.
QPushButton *showStopButton(QWidget &window)
{
    auto *stop = new QPushButton(QStringLiteral("Stop"), &window);
    stop->setFocusPolicy(Qt::StrongFocus);
    // Return presses the button as Space does, as the kit's buttons do.
    stop->setDefault(true);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window, BusyMachine::stepLimitMs))
        return nullptr;
    stop->setFocus(Qt::TabFocusReason);
    QTest::qWait(int(KavrelKeyBurstGuard::burstGap.count()) + 100);
    return stop;
}

using ProcessContinues::monotonicMs;

} // namespace

void tst_KavrelKeyBurstGuard::initTestCase()
{
    KavrelKeyBurstGuard::install();
    KavrelKeyBurstGuard::install();
}

void tst_KavrelKeyBurstGuard::secondKeyOfABurst_data()
{
    QTest::addColumn<Qt::Key>("key");
    // What happens between the two presses: "program moves" (the keyboard to the other control),
    // "renamed" (the control turns into another), "Tab", "pause" (longer than a burst), "nothing".
    QTest::addColumn<QString>("between");
    QTest::addColumn<bool>("toTextField");
    // Presses of the first control, then of the second (or the first again, where the keyboard stayed).
    QTest::addColumn<int>("firstPresses");
    QTest::addColumn<int>("secondPresses");
    QTest::newRow("Space on one control twice") << Qt::Key_Space << "nothing" << false << 2 << 0;
    QTest::newRow("Return on one control twice") << Qt::Key_Return << "nothing" << false << 2 << 0;
    QTest::newRow("Space, the program moves the keyboard, Space") << Qt::Key_Space << "program moves" << false << 1 << 0;
    QTest::newRow("Return, the program moves the keyboard, Return") << Qt::Key_Return << "program moves" << false << 1 << 0;
    QTest::newRow("Space, the control turns into another, Space") << Qt::Key_Space << "renamed" << false << 1 << 0;
    QTest::newRow("Return, the control turns into another, Return") << Qt::Key_Return << "renamed" << false << 1 << 0;
    QTest::newRow("Space, the user's Tab, Space") << Qt::Key_Space << "Tab" << false << 1 << 1;
    QTest::newRow("Return, the program moves the keyboard, a pause, Return")
        << Qt::Key_Return << "program moves pause" << false << 1 << 1;
    QTest::newRow("Space, the program moves the keyboard into a text, Space")
        << Qt::Key_Space << "program moves" << true << 1 << 0;
}

void tst_KavrelKeyBurstGuard::secondKeyOfABurst()
{
    QFETCH(Qt::Key, key);
    QFETCH(QString, between);
    QFETCH(bool, toTextField);
    QFETCH(int, firstPresses);
    QFETCH(int, secondPresses);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *first = new QPushButton(QStringLiteral("Start"));
    auto *second = new QPushButton(QStringLiteral("Delete"));
    auto *text = new QLineEdit;
    for (QPushButton *button : {first, second}) {
        button->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(button);
    }
    layout->addWidget(text);
    // Return presses a focused button here, as the kit's buttons do.
    class ReturnPresses : public QObject
    {
    public:
        using QObject::QObject;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *button = qobject_cast<QPushButton *>(watched);
            if (button && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return) {
                button->click();
                return true;
            }
            return false;
        }
    } returnPresses;
    first->installEventFilter(&returnPresses);
    second->installEventFilter(&returnPresses);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window, BusyMachine::stepLimitMs));
    first->setFocus(Qt::TabFocusReason);
    QSignalSpy firstClicks(first, &QAbstractButton::clicked);
    QSignalSpy secondClicks(second, &QAbstractButton::clicked);
    QWindow *handle = window.windowHandle();

    QTest::keyClick(handle, key);
    QCOMPARE(firstClicks.size(), 1);
    if (between.startsWith(QLatin1String("program moves")))
        (toTextField ? static_cast<QWidget *>(text) : second)->setFocus(Qt::OtherFocusReason);
    else if (between == QLatin1String("renamed"))
        first->setText(QStringLiteral("Stop"));
    else if (between == QLatin1String("Tab"))
        QTest::keyClick(handle, Qt::Key_Tab);
    if (between.endsWith(QLatin1String("pause")))
        QTest::qWait(int(KavrelKeyBurstGuard::burstGap.count()) + 100);
    const QString textBefore = text->text();
    QTest::keyClick(handle, key);
    QCOMPARE(firstClicks.size(), firstPresses);
    QCOMPARE(secondClicks.size(), secondPresses);
    if (toTextField)
        QCOMPARE(text->text(), textBefore + QLatin1Char(' '));

    // After a pause the key presses the control the keyboard is on, at once.
    QTest::qWait(int(KavrelKeyBurstGuard::burstGap.count()) + 100);
    auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
    if (!focused)
        return;
    QSignalSpy clicks(focused, &QAbstractButton::clicked);
    QTest::keyClick(handle, key);
    QCOMPARE(clicks.size(), 1);
}

void tst_KavrelKeyBurstGuard::keysRightAfterAContinue_data()
{
    QTest::addColumn<Qt::Key>("key");
    // How long after the continue the keys come, and how many.
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<int>("keys");
    QTest::addColumn<int>("presses");
    // Whether the keys carry the windowing system's time of a press during the stop; else they
    // carry none the program can place, and count as pressed when they come.
    QTest::addColumn<bool>("pressedDuringTheStop");
    const int aBurstAfter = int(KavrelKeyBurstGuard::burstGap.count()) + 100;
    QTest::newRow("Space at once") << Qt::Key_Space << 0 << 1 << 0 << false;
    QTest::newRow("Return at once") << Qt::Key_Return << 0 << 1 << 0 << false;
    QTest::newRow("Space twice at once") << Qt::Key_Space << 0 << 2 << 0 << false;
    QTest::newRow("Space a burst after") << Qt::Key_Space << aBurstAfter << 1 << 1 << false;
    // A busy machine hands the continued process its waiting keys late.
    QTest::newRow("Space pressed during the stop, come a burst after") << Qt::Key_Space << aBurstAfter << 2 << 0 << true;
}

// Keys that were waiting for a stopped process come all at once when it is continued: they were
// meant for what the screen showed meanwhile. The next key after a pause presses as usual.
void tst_KavrelKeyBurstGuard::keysRightAfterAContinue()
{
    QFETCH(Qt::Key, key);
    QFETCH(int, afterMs);
    QFETCH(int, keys);
    QFETCH(int, presses);
    QFETCH(bool, pressedDuringTheStop);

    QWidget window;
    QPushButton *stop = showStopButton(window);
    QVERIFY(stop);
    QSignalSpy clicks(stop, &QAbstractButton::clicked);

    const auto duringTheStop = ulong(quint32(monotonicMs() - 100));
    QCOMPARE(::raise(SIGCONT), 0);
    QTest::qWait(afterMs);
    for (int i = 0; i < keys; ++i) {
        if (!pressedDuringTheStop) {
            QTest::keyClick(window.windowHandle(), key);
            continue;
        }
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
                window.windowHandle(), duringTheStop + ulong(i), type, key, Qt::NoModifier, QStringLiteral(" "));
    }
    QCOMPARE(clicks.size(), presses);

    QTest::qWait(int(KavrelKeyBurstGuard::burstGap.count()) + 100);
    QTest::keyClick(window.windowHandle(), key);
    QCOMPARE(clicks.size(), presses + 1);
}

// The continue goes to the whole process, and another thread went on first: the main thread has
// not come to it when it handles the key that waited for the stop. A program started from here
// takes the signal as usual.
void tst_KavrelKeyBurstGuard::aContinueWaitsForTheMainThread()
{
    QWidget window;
    QPushButton *stop = showStopButton(window);
    QVERIFY(stop);
    QSignalSpy clicks(stop, &QAbstractButton::clicked);

    std::thread([] { ::kill(::getpid(), SIGCONT); }).join();
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    QCOMPARE(clicks.size(), 0);
    QTest::qWait(int(KavrelKeyBurstGuard::burstGap.count()) + 100);
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    QCOMPARE(clicks.size(), 1);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString report = folder.filePath(QStringLiteral("signals"));
    // Straight into the program: a shell unblocks every signal itself.
    QProcess grep;
    grep.setProgram(QStringLiteral("grep"));
    grep.setArguments({QStringLiteral("^SigBlk:"), QStringLiteral("/proc/self/status")});
    grep.setStandardOutputFile(report);
    QVERIFY(grep.startDetached());
    QByteArray line;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QFile file(report);
            line = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return line.endsWith('\n');
        }(),
        BusyMachine::stepLimitMs);
    bool parsed = false;
    const qulonglong blocked = line.mid(line.indexOf(':') + 1).trimmed().toULongLong(&parsed, 16);
    QVERIFY2(parsed, line.constData());
    QVERIFY2(!(blocked & (1ULL << (SIGCONT - 1))), line.constData());
}

void tst_KavrelKeyBurstGuard::keyPressedRightAfterAnArrivalComesLate_data()
{
    QTest::addColumn<int>("pressedAfterMs");
    QTest::addColumn<int>("presses");
    QTest::newRow("pressed at once") << 150 << 0;
    QTest::newRow("pressed a burst after") << int(KavrelKeyBurstGuard::burstGap.count()) + 200 << 1;
}

// The keyboard comes back to the window when another program's window goes away, and the busy
// machine hands over the key pressed just after that only a second later: it was meant for the
// window that went away.
void tst_KavrelKeyBurstGuard::keyPressedRightAfterAnArrivalComesLate()
{
    QFETCH(int, pressedAfterMs);
    QFETCH(int, presses);

    QWidget window;
    QPushButton *stop = showStopButton(window);
    QVERIFY(stop);
    QSignalSpy clicks(stop, &QAbstractButton::clicked);

    QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(nullptr);
    QTRY_VERIFY(!QGuiApplication::focusWindow());
    const qint64 arrivedAt = monotonicMs();
    QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(window.windowHandle());
    QTRY_COMPARE(QGuiApplication::focusWindow(), window.windowHandle());
    std::this_thread::sleep_for(KavrelKeyBurstGuard::burstGap + std::chrono::milliseconds(300));
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
            window.windowHandle(), ulong(quint32(arrivedAt + pressedAfterMs)), type, Qt::Key_Space, Qt::NoModifier,
            QStringLiteral(" "));
    QCOMPARE(clicks.size(), presses);
}

int main(int argc, char **argv)
{
    // As the program does, before any thread starts.
    ProcessContinues::keepForTheMainThread();
    QApplication application(argc, argv);
    tst_KavrelKeyBurstGuard test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_KavrelKeyBurstGuard.moc"

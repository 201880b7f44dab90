// The mini window with the keyboard (reached by Alt+Tab) while a meeting's window covers the main
// window, on the real X server with its window manager: the meeting's window closes, the mini
// window goes and the main window takes its place. The main window is the window manager's active
// window and Qt's, with the keyboard on a place whose press ends nothing; Tab goes on from there.

#include "ProgramOverTheSession.h"

#include "app/KavrelWindowListReader.h"
#include "app/widgets/KavrelApp.h"
#include "app/widgets/KavrelBackgroundCoordinator.h"
#include "app/widgets/KavrelListeningMiniView.h"
#include "app/widgets/KavrelListeningMiniWindow.h"
#include "app/widgets/KavrelMiniMicrophoneControl.h"
#include "kit/widgets/KavrelCapsuleButton.h"
#include "kit/widgets/KavrelKeyBurstGuard.h"
#include "localization/KavrelLocalizationStore.h"
#include "support/TestChildProcess.h"
#include "support/X11TestInput.h"
#include "support/X11TestMain.h"
#include "support/X11TestWindows.h"

#include <QApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

using namespace std::chrono_literals;

// One test, run in three rows, covers the case where the mini window has the keyboard and then
// goes away. It starts the program with a listening session and opens a child process's window
// over the whole primary screen, so the main window hides and the mini window shows. It activates
// the mini window and focuses one of its controls, then ends the child process. It then checks
// that the mini window is gone and the main window is active in both Qt and the X window manager,
// with the focus inside it. Space and Return pressed there must change neither the session nor the
// microphone, and Tab must keep the focus within the main window.
class tst_KavrelMiniWindowGoesAway : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void mainWindowTakesTheKeyboard_data();
    void mainWindowTakesTheKeyboard();
};

void tst_KavrelMiniWindowGoesAway::initTestCase()
{
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_X11"))
        QSKIP("no X server with a window manager: run under scripts/test, which starts them");
    // Keeps the application running while its windows hide and close during the swaps between the
    // main and mini windows.
    QApplication::setQuitOnLastWindowClosed(false);
    KavrelKeyBurstGuard::install();
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::russian);
}

void tst_KavrelMiniWindowGoesAway::mainWindowTakesTheKeyboard_data()
{
    // Where the mini window's keyboard is when it goes.
    QTest::addColumn<QString>("miniControl");
    QTest::newRow("on Развернуть") << QStringLiteral("expand");
    QTest::newRow("on the mini window's stop") << QStringLiteral("stop");
    QTest::newRow("on the mini window's microphone") << QStringLiteral("microphone");
}

void tst_KavrelMiniWindowGoesAway::mainWindowTakesTheKeyboard()
{
    QFETCH(QString, miniControl);
    const QString main = QString::fromLatin1(KavrelApp::mainWindowIdentifier);
    const QString miniIdentifier = QString::fromLatin1(KavrelApp::miniWindowIdentifier);
    KavrelWindowListReader reader(qApp->devicePixelRatio());
    // The window-list callback asks the reader for a fresh read, then returns whatever snapshot
    // the reader holds at that moment.
    AppTest::ProgramOverTheSession program(true, [] { return true; }, [&reader] {
        reader.requestRead();
        return reader.latest();
    });
    program.engine.localization->setLanguage(KavrelAppLanguage::russian);
    KavrelApp *app = program.app.get();
    app->openWindow(main);
    QPointer<QWidget> mainWindow = app->window(main);
    QVERIFY(QTest::qWaitForWindowActive(mainWindow, BusyMachine::stepLimitMs));
    // The coordinator is looked for under the main window first, then under the application
    // object.
    auto *coordinator = mainWindow->findChild<KavrelBackgroundCoordinator *>();
    if (!coordinator)
        coordinator = app->findChild<KavrelBackgroundCoordinator *>();
    QVERIFY(coordinator);
    // Short timings let the coordinator's swaps happen within the QTRY timeouts.
    coordinator->setTimings({50ms, 350ms, 100ms, 1500ms});
    SubtitleViewModel &model = *program.engine.model;
    QVERIFY(program.engine.start(ListeningSessionStartMode::newSession, true));
    // This is the baseline that the key presses further down must leave unchanged.
    QTRY_VERIFY(model.hasActiveSession() && model.isMicrophoneListening() && !model.isMicrophoneBusy());
    // Stops the session on any exit, including a failed check, but only if it is still active.
    const auto stopping = qScopeGuard([&program] {
        if (program.engine.model->hasActiveSession())
            (void)program.engine.stop();
    });

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // On a 1920x1080 primary screen the argument is "Meeting|1920|1080|activate,at=0,0", a window
    // covering the whole screen that is activated.
    auto meeting = TestChildProcess::start(
        QStringLiteral("x11-windows"),
        {QStringLiteral("Meeting|%1|%2|activate,at=0,0").arg(screen.width()).arg(screen.height())});
    QVERIFY(meeting);
    auto endMeeting = qScopeGuard([&meeting] { TestChildProcess::finish(*meeting); });
    QTRY_VERIFY(app->window(miniIdentifier) && app->window(miniIdentifier)->isVisible());
    QTRY_VERIFY(!mainWindow->isVisible());
    QPointer<KavrelListeningMiniWindow> mini = qobject_cast<KavrelListeningMiniWindow *>(app->window(miniIdentifier));
    QVERIFY(mini);
    // Qt's visibility alone is not enough: the X server must report the mini window as viewable
    // before it is activated.
    QTRY_VERIFY(X11TestWindows::isViewable(quint32(mini->winId())));

    // Alt+Tab to the mini window, Tab to one of its controls.
    mini->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mini, BusyMachine::stepLimitMs));
    QVERIFY(X11TestWindows::settledActive(mini));
    KavrelListeningMiniView *view = mini->view();
    // Any value other than stop or microphone, here expand, picks the expand button.
    QWidget *aimed = miniControl == QLatin1String("stop")         ? static_cast<QWidget *>(view->stopButton())
                     : miniControl == QLatin1String("microphone") ? view->microphoneControl()->toggleButton()
                                                                  : view->expandButton();
    // A disabled widget cannot take the focus, so the test waits for the control to be enabled
    // first.
    QTRY_VERIFY(aimed->isEnabled());
    aimed->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), aimed);

    // The meeting's window closes.
    endMeeting.dismiss();
    // The guard is dismissed first so the child process is finished only once.
    TestChildProcess::finish(*meeting);
    // A null pointer also counts, for when the mini window has been deleted rather than hidden.
    QTRY_VERIFY(!mini || !mini->isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), mainWindow.data());
    QVERIFY(X11TestWindows::settledActive(mainWindow));
    QWidget *landing = QApplication::focusWidget();
    QVERIFY(landing && mainWindow->isAncestorOf(landing));

    // What the key that was on its way does there: nothing.
    QVERIFY(X11TestInput::keys({QStringLiteral("space"), QStringLiteral("Return")}, 150));
    // A fixed wait is used because the check is for an absence of effect, which QTRY cannot wait
    // for.
    QTest::qWait(300);
    QVERIFY2(model.hasActiveSession() && !model.isBusy() && !model.listeningSession()->isStopping(), "the meeting ended");
    QVERIFY2(model.isMicrophoneListening() && !model.isMicrophoneBusy(), "the microphone was switched");
    QVERIFY(X11TestInput::keys({QStringLiteral("Tab")}));
    // Tab must move the focus to another widget that is still inside the main window.
    QTRY_VERIFY(QApplication::focusWidget() != landing);
    QVERIFY(mainWindow->isAncestorOf(QApplication::focusWidget()));
}

KAVREL_X11_TEST_MAIN_WITH_CHILDREN(tst_KavrelMiniWindowGoesAway, "KAVREL_TEST_X11")

#include "tst_KavrelMiniWindowGoesAway.moc"

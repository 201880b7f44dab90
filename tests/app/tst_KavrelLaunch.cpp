// What the user sees after a launch with the desktop's tray: the first run (nobody signed in)
// keeps the main window with the sign-in screen, a signed-in user starts in the tray, and any
// kavrel:// link handed to the launch leaves the main window shown. And a window the user
// minimized comes back by every way in (the tray's entries, a link, a start of the program
// again): mapped, no longer minimized, active. A question the program asks stands in front of
// that window, with the keyboard, whatever brought the window back. Each screen after sign-in
// gives the keyboard to its main control. Quit takes every window and the tray icon off the
// screen at once, however long the session's saves take. Run on the real X server with its
// window manager and XEmbed tray host, as the program is.

#include "ProgramOverTheSession.h"
#include "QuestionInFront.h"

#include "accounts/AuthService.h"
#include "accounts/AuthSessionStore.h"
#include "app/KavrelAppDelegate.h"
#include "app/KavrelGracefulQuit.h"
#include "app/KavrelNotifications.h"
#include "app/widgets/KavrelApp.h"
#include "app/widgets/KavrelMeetingDetectionWiring.h"
#include "app/widgets/KavrelTrayItem.h"
#include "base/Async.h"
#include "detection/widgets/KavrelMeetingPromptPanels.h"
#include "kit/widgets/KavrelKeyBurstGuard.h"
#include "localization/KavrelLocalizationStore.h"
#include "session/widgets/MessageBoxListeningStartPrompts.h"
#include "signin/widgets/PermissionsOnboardingView.h"
#include "support/TestProgramObjects.h"
#include "support/X11TestWindows.h"
#include "workspace/widgets/ContentView.h"
#include "workspace/widgets/ListeningSetupSheet.h"
#include "workspace/widgets/PrimaryActionButton.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTest>
#include <QWindow>


#include <vector>

using AppTest::openQuestion;

namespace {

// Whether the X server shows the window, as another client sees it.
bool viewableOnTheServer(const QWidget *window)
{
    return X11TestWindows::isViewable(quint32(window->winId()));
}

QAction *trayEntry(KavrelTrayItem &tray, const QString &text)
{
    tray.rebuildMenu();
    for (QAction *action : tray.menu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

class tst_KavrelLaunch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void mainWindowAfterLaunch_data();
    void mainWindowAfterLaunch();
    void minimizedWindowComesBackEveryWayIn_data();
    void minimizedWindowComesBackEveryWayIn();
    void quitClearsTheScreenAtOnce();
    void questionStandsInFrontOfItsWindowEveryWayBack_data();
    void questionStandsInFrontOfItsWindowEveryWayBack();
    void keyboardGoesToEachScreensMainControl_data();
    void keyboardGoesToEachScreensMainControl();
};

void tst_KavrelLaunch::cleanup()
{
    // A test that failed with a question open leaves the question behind its program.
    while (QMessageBox *question = openQuestion())
        delete question;
}

void tst_KavrelLaunch::mainWindowAfterLaunch_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<bool>("windowShown");

    QTest::newRow("signed in: the tray only") << true << QStringList{} << false;
    QTest::newRow("first run: the sign-in window") << false << QStringList{} << true;
    QTest::newRow("signed in, cold start by a link") << true << QStringList{"kavrel://auth/callback?code=1"} << true;
    QTest::newRow("first run by a link") << false << QStringList{"kavrel://auth/microsoft/complete"} << true;
    QTest::newRow("signed in, cold start by any other link") << true << QStringList{"kavrel://open"} << true;
    QTest::newRow("an unrelated link changes nothing") << true << QStringList{"https://example.com/"} << false;
}

void tst_KavrelLaunch::mainWindowAfterLaunch()
{
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_TRAY"))
        QSKIP("no tray host: run under scripts/test, which starts one");
    QFETCH(bool, signedIn);
    QFETCH(QStringList, links);
    QFETCH(bool, windowShown);

    TestProgramObjects objects(signedIn, &KavrelTrayItem::isAvailable);
    AuthSessionStore &authStore = *objects.authStore;
    auto app = std::make_unique<KavrelApp>(objects.dependencies());
    KavrelTrayItem tray(objects.session, authStore, *objects.presentation, *objects.starter, *objects.defaults,
                        *objects.updates, app->windowOpener());
    KavrelAppDelegate delegate(objects.authService.get(), KavrelNotifications::defaultCenter(),
                               [&app] { return app->hasVisibleWindows(); }, [&app] { app->activate(); });

    // As main() does: the launch, then the links the program was started with.
    app->launch(tray);
    QList<QUrl> urls;
    for (const QString &link : std::as_const(links))
        urls.append(QUrl(link));
    delegate.openURLs(urls);

    QTRY_VERIFY(!authStore.isRestoringSession());
    if (windowShown)
        QTRY_VERIFY(app->hasVisibleWindows());
    else
        QTest::qWait(150);
    QWidget *mainWindow = app->window(QStringLiteral("kavrel-main"));
    QCOMPARE(mainWindow && mainWindow->isVisible(), windowShown);
    QCOMPARE(app->hasVisibleWindows(), windowShown);
    QVERIFY(tray.trayIcon().isVisible());
    // It stays that way.
    QTest::qWait(150);
    mainWindow = app->window(QStringLiteral("kavrel-main"));
    QCOMPARE(mainWindow && mainWindow->isVisible(), windowShown);

    // A launcher's reopen brings the window of a tray-only start.
    if (!windowShown) {
        delegate.handleReopen();
        QTRY_VERIFY(app->window(QStringLiteral("kavrel-main")) && app->window(QStringLiteral("kavrel-main"))->isVisible());
    }
    tray.trayIcon().hide();
    app.reset();
}

void tst_KavrelLaunch::minimizedWindowComesBackEveryWayIn_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("wayIn");

    QTest::newRow("main window, the tray's Show") << "kavrel-main" << "Show КАВРЕЛ";
    QTest::newRow("main window, a link") << "kavrel-main" << "kavrel://open";
    QTest::newRow("main window, started again") << "kavrel-main" << "reopen";
    QTest::newRow("settings, the tray's Settings...") << "kavrel-settings" << "Settings...";
}

void tst_KavrelLaunch::minimizedWindowComesBackEveryWayIn()
{
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_TRAY"))
        QSKIP("no window manager and tray host: run under scripts/test, which starts them");
    QFETCH(QString, window);
    QFETCH(QString, wayIn);

    TestProgramObjects objects(true, &KavrelTrayItem::isAvailable);
    auto app = std::make_unique<KavrelApp>(objects.dependencies());
    KavrelTrayItem tray(objects.session, *objects.authStore, *objects.presentation, *objects.starter, *objects.defaults,
                        *objects.updates, app->windowOpener());
    KavrelAppDelegate delegate(objects.authService.get(), KavrelNotifications::defaultCenter(),
                               [&app] { return app->hasVisibleWindows(); }, [&app] { app->activate(); });
    app->launch(tray);
    QTRY_VERIFY(!objects.authStore->isRestoringSession());

    app->openWindow(window);
    QPointer<QWidget> target = app->window(window);
    QVERIFY(target);
    QVERIFY(QTest::qWaitForWindowActive(target, BusyMachine::stepLimitMs));
    // Minimized: the window manager iconifies and unmaps it, as for its title bar's button.
    target->showMinimized();
    QTRY_VERIFY(target->isMinimized());
    QTRY_VERIFY(!viewableOnTheServer(target));

    if (wayIn == QLatin1String("reopen")) {
        delegate.handleReopen();
    } else if (wayIn.startsWith(QLatin1String("kavrel:"))) {
        delegate.openURLs({QUrl(wayIn)});
    } else {
        QAction *entry = trayEntry(tray, wayIn);
        QVERIFY(entry);
        entry->trigger();
    }

    QTRY_VERIFY(target && !target->isMinimized());
    QTRY_VERIFY(viewableOnTheServer(target));
    QVERIFY(QTest::qWaitForWindowActive(target, BusyMachine::stepLimitMs));
    QVERIFY(QTest::qWaitForWindowExposed(target, BusyMachine::stepLimitMs));
    QCOMPARE(app->window(window), target.data());
    tray.trayIcon().hide();
    app.reset();
}

// Quit from the tray while the session's saves wait for a network that accepts and never
// answers: within a second no window of the program and no tray icon is on the screen, and
// nothing brings one back while the saves go on (a session still running, a start of the
// program or a link, a question or prompt shown late).
void tst_KavrelLaunch::quitClearsTheScreenAtOnce()
{
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_TRAY"))
        QSKIP("no window manager and tray host: run under scripts/test, which starts them");
    TestProgramObjects objects(true, &KavrelTrayItem::isAvailable);
    auto app = std::make_unique<KavrelApp>(objects.dependencies());
    KavrelTrayItem tray(objects.session, *objects.authStore, *objects.presentation, *objects.starter, *objects.defaults,
                        *objects.updates, app->windowOpener());
    KavrelAppDelegate delegate(objects.authService.get(), KavrelNotifications::defaultCenter(),
                               [&app] { return app->hasVisibleWindows(); }, [&app] { app->activate(); });
    app->launch(tray);
    QTRY_VERIFY(!objects.authStore->isRestoringSession());
    QTRY_VERIFY(tray.trayIcon().geometry().width() > 8);
    QPointer<QWidget> trayIconWindow;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QSystemTrayIconSys"))
            trayIconWindow = widget;
    }
    QVERIFY(trayIconWindow);
    QTRY_VERIFY(viewableOnTheServer(trayIconWindow));

    // Listening, with the windows open.
    objects.session.update([](auto &state) { state.hasActiveSession = true; });
    QList<QPointer<QWidget>> windows;
    for (const char *identifier : {"kavrel-main", "kavrel-settings"}) {
        app->openWindow(QString::fromLatin1(identifier));
        windows.append(app->window(QString::fromLatin1(identifier)));
    }
    auto *question = new QMessageBox(QMessageBox::Question, QStringLiteral("Start"), QStringLiteral("New or continue?"),
                                     QMessageBox::Yes | QMessageBox::No, app->window(QStringLiteral("kavrel-main")));
    question->open();
    windows.append(question);
    KavrelMeetingPromptPanels prompts;
    DetectedMeeting meeting;
    meeting.appName = QStringLiteral("Zoom");
    prompts.showMeetingDetected(meeting, {}, {});
    windows.append(prompts.panel());
    for (const QPointer<QWidget> &window : std::as_const(windows)) {
        QVERIFY(window);
        QTRY_VERIFY2(viewableOnTheServer(window), qPrintable(window->windowTitle()));
    }

    // As main() wires it. The saves never end by themselves here.
    CancellationToken network;
    KavrelGracefulQuit quit([network]() -> QCoro::Task<void> { co_await sleepFor(std::chrono::minutes(1), network); });
    int exits = 0;
    quit.setExit([&exits] { ++exits; });
    QObject::connect(&quit, &KavrelGracefulQuit::started, objects.presentation.get(),
                     &KavrelPresentationStore::leaveScreenForQuit);
    tray.setQuitAction([&quit] { quit.requestQuit(); });
    QAction *quitEntry = trayEntry(tray, QStringLiteral("Quit КАВРЕЛ completely"));
    QVERIFY(quitEntry);
    quitEntry->trigger();

    const auto nothingOnScreen = [&tray] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (viewableOnTheServer(window))
                return false;
        }
        return !tray.trayIcon().isVisible();
    };
    QTRY_VERIFY(nothingOnScreen());

    // While the saves go on, every way a window would come back leads nowhere.
    delegate.handleReopen();
    delegate.openURLs({QUrl(QStringLiteral("kavrel://open"))});
    prompts.showMeetingEnded(meeting, {}, {});
    QMessageBox late(QMessageBox::Information, QStringLiteral("Update"), QStringLiteral("Up to date"), QMessageBox::Ok);
    late.show();
    objects.session.update([](auto &state) { state.hasActiveSession = false; });
    objects.session.update([](auto &state) { state.hasActiveSession = true; });
    for (int check = 0; check < 8; ++check) {
        QTest::qWait(100);
        QVERIFY(nothingOnScreen());
    }
    QCOMPARE(exits, 0);

    network.cancel();
    QTRY_COMPARE(exits, 1);
    app.reset();
}

void tst_KavrelLaunch::questionStandsInFrontOfItsWindowEveryWayBack_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("wayBack");

    QTest::newRow("hidden completely, the tray's start") << "hidden" << "tray start";
    QTest::newRow("stopped while hidden, the tray's start") << "stopped while hidden" << "tray start";
    QTest::newRow("started in the tray, a meeting prompt's start") << "tray only" << "meeting prompt";
    QTest::newRow("asked while hidden, a link") << "hidden, asked" << "kavrel://open";
    // Hidden completely while a question is open: it goes with its window and comes back with it.
    QTest::newRow("asked, then hidden completely, the tray's open") << "asked, hidden" << "tray open";
    QTest::newRow("asked, then hidden completely, the tray's start") << "asked, hidden" << "tray start";
    QTest::newRow("asked, then hidden completely, a link") << "asked, hidden" << "kavrel://open";
    QTest::newRow("asked, then hidden completely, a second start") << "asked, hidden" << "second start";
    QTest::newRow("microphone asked, then hidden completely, the tray's open") << "microphone asked, hidden" << "tray open";
}

// The start question over the real main window, as main() wires it. Each question is answered
// with the keyboard, typed into the window that has it.
void tst_KavrelLaunch::questionStandsInFrontOfItsWindowEveryWayBack()
{
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_TRAY"))
        QSKIP("no window manager and tray host: run under scripts/test, which starts them");
    QFETCH(QString, before);
    QFETCH(QString, wayBack);

    // As main() wires them: the prompts outlive the windows, and once the program ends, a
    // question that went with its window is not asked again over it.
    KavrelApp *questionsOwner = nullptr;
    MessageBoxListeningStartPrompts prompts(KavrelLocalizationStore::shared(), [&questionsOwner] {
        return questionsOwner ? questionsOwner->questionWindow() : nullptr;
    });
    AppTest::ProgramOverTheSession program(true, &KavrelTrayItem::isAvailable);
    KavrelApp &app = *program.app;
    questionsOwner = &app;
    const auto ending = qScopeGuard([&questionsOwner] { questionsOwner = nullptr; });
    program.engine.model->setStartPrompts(&prompts);
    KavrelTrayItem tray(*program.surface, *program.authStore, *program.presentation, *program.starter,
                        *program.engine.defaults, *program.updates, app.windowOpener());
    KavrelAppDelegate delegate(program.authService.get(), KavrelNotifications::defaultCenter(),
                               [&app] { return app.hasVisibleWindows(); }, [&app] { app.activate(); });
    app.launch(tray);
    QTRY_VERIFY(!app.hasVisibleWindows() && !app.window(QStringLiteral("kavrel-main")));

    const bool askedBeforeHiding = before.endsWith(QLatin1String("asked, hidden"));
    QPointer<QMessageBox> askedBefore;
    if (before != QLatin1String("tray only")) {
        app.openWindow(QStringLiteral("kavrel-main"));
        QVERIFY(QTest::qWaitForWindowActive(program.mainWindow(), BusyMachine::stepLimitMs));
        if (before == QLatin1String("stopped while hidden"))
            QVERIFY(program.engine.start());
        if (askedBeforeHiding) {
            program.surface->promptAndStartListening(false);
            QTRY_VERIFY(openQuestion());
            VERIFY_QUESTION_IN_FRONT(openQuestion(), program.mainWindow());
            if (before.startsWith(QLatin1String("microphone"))) {
                QPointer<QMessageBox> first = openQuestion();
                QTest::keyClick(first->windowHandle(), Qt::Key_Return);
                QTRY_VERIFY(openQuestion() && openQuestion() != first);
            }
        }
        askedBefore = openQuestion();
        // What the mini window's "Hide completely" does.
        program.presentation->enterBackgroundOnlyMode();
        QTRY_VERIFY(!program.mainWindow()->isVisible());
        if (askedBeforeHiding) {
            QTRY_VERIFY(!openQuestion());
            QTest::qWait(200);
        }
        if (before == QLatin1String("stopped while hidden")) {
            trayEntry(tray, QStringLiteral("Stop Listening"))->trigger();
            QVERIFY(program.engine.settle([&] { return !program.engine.model->hasActiveSession() && !program.engine.model->isBusy(); }));
        }
    }
    if (before == QLatin1String("hidden, asked")) {
        // A start that brings no window (a meeting prompt's, while everything is hidden).
        program.surface->promptAndStartListening(false);
        QTRY_VERIFY(openQuestion());
        QTest::qWait(200);
        delegate.openURLs({QUrl(wayBack)});
    } else if (wayBack == QLatin1String("tray start")) {
        trayEntry(tray, QStringLiteral("Start Listening"))->trigger();
    } else if (wayBack == QLatin1String("tray open")) {
        trayEntry(tray, QStringLiteral("Show КАВРЕЛ"))->trigger();
    } else if (wayBack == QLatin1String("second start")) {
        delegate.handleReopen();
    } else if (wayBack.startsWith(QLatin1String("kavrel:"))) {
        delegate.openURLs({QUrl(wayBack)});
    } else {
        KavrelMeetingDetectionWiring::promptStart(*program.starter, program.presentation.get(), app.windowOpener())();
    }

    QMessageBox *question = nullptr;
    QTRY_VERIFY((question = openQuestion()));
    // The same question, still waiting for its answer: hiding neither answered it nor asked anew.
    if (askedBeforeHiding)
        QCOMPARE(question, askedBefore.data());
    QWidget *window = program.mainWindow();
    QTRY_VERIFY(window && window->isVisible() && viewableOnTheServer(window));
    VERIFY_QUESTION_IN_FRONT(question, window);
    // It stays there once the window has settled: a late focus request for the window may cross
    // the question's, and the question gets the keyboard back from it.
    QTest::qWait(400);
    VERIFY_QUESTION_IN_FRONT(question, window);

    // Return starts a new session; the microphone question follows over the window, and
    // Escape goes on without the microphone.
    if (!before.startsWith(QLatin1String("microphone"))) {
        QPointer<QMessageBox> first = question;
        QTest::keyClick(question->windowHandle(), Qt::Key_Return);
        QTRY_VERIFY((question = openQuestion()) && question != first);
        VERIFY_QUESTION_IN_FRONT(question, window);
    }
    QTest::keyClick(question->windowHandle(), Qt::Key_Escape);
    QVERIFY(program.engine.settle([&] { return program.engine.model->hasActiveSession() && !program.engine.model->isBusy(); }));
    QVERIFY(!openQuestion());
    QVERIFY(program.engine.stop());
    tray.trayIcon().hide();
}

void tst_KavrelLaunch::keyboardGoesToEachScreensMainControl_data()
{
    QTest::addColumn<bool>("onboardingDone");
    QTest::addColumn<int>("key");
    QTest::newRow("the onboarding, then the workspace") << false << int(Qt::Key_Space);
    QTest::newRow("the workspace") << true << int(Qt::Key_Space);
    // On this desktop Return presses the focused button as Space does.
    QTest::newRow("the onboarding, then the workspace, by Return") << false << int(Qt::Key_Return);
    QTest::newRow("the workspace, by Return") << true << int(Qt::Key_Return);
}

// Keys typed into the window, as the user types them: the onboarding's Space (or Return)
// continues into the program, the workspace's opens the start sheet.
void tst_KavrelLaunch::keyboardGoesToEachScreensMainControl()
{
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_TRAY"))
        QSKIP("no window manager: run under scripts/test, which starts one");
    QFETCH(bool, onboardingDone);
    QFETCH(int, key);
    AppTest::ProgramOverTheSession program(onboardingDone);
    program.app->openWindow(QString::fromLatin1(KavrelApp::mainWindowIdentifier));
    QWidget *window = program.mainWindow();
    QVERIFY(QTest::qWaitForWindowActive(window, BusyMachine::stepLimitMs));

    if (!onboardingDone) {
        auto *onboarding = window->findChild<PermissionsOnboardingView *>();
        QVERIFY(onboarding);
        QTRY_COMPARE(QApplication::focusWidget(), onboarding->findChild<QWidget *>(QStringLiteral("openKavrel")));
        QTest::keyClick(window->windowHandle(), Qt::Key(key));
    }
    ContentView *workspace = nullptr;
    QTRY_VERIFY((workspace = window->findChild<ContentView *>()) && workspace->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), workspace->primaryButton());
    // The onboarding's key moved the keyboard to the start control: the same key again within the
    // burst gap is taken for that key pressed twice and presses nothing; the user's next one does.
    if (!onboardingDone)
        QTest::qWait(int(KavrelKeyBurstGuard::burstGap.count()) + 200);
    QTest::keyClick(window->windowHandle(), Qt::Key(key));
    ListeningSetupSheet *sheet = nullptr;
    QTRY_VERIFY((sheet = window->findChild<ListeningSetupSheet *>()) && sheet->isVisible());
    sheet->reject();
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("KAVREL_TEST_TRAY") && qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
    tst_KavrelLaunch test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_KavrelLaunch.moc"

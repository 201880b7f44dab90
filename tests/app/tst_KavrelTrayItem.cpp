/*
 * Tests the tray item: its menu entries and their enabled states, the titles chosen from the
 * session state, the microphone submenu, the ways a start is made, the icon's drawing, opening
 * windows and quitting, the update-check box, and its behaviour under a real tray host. The Tray
 * fixture builds the item over a fake backend, a fake session surface, an auth store over a test
 * session, a presentation store, a listening starter and an update controller. Its window opener
 * only records identifiers in `opened` and calls `onOpen` if a test sets it. Tests find menu
 * actions by their text after a rebuild, trigger them, and then check the commands the fake
 * session recorded, the opened identifiers, the quit count or the visible message boxes. The
 * language store is shared by every test, so each test starts again from English.
 */
#include "accounts/AuthService.h"
#include "accounts/AuthSessionStore.h"
#include "session/KavrelListeningStarter.h"
#include "localization/KavrelLocalizationStore.h"
#include "app/KavrelNotifications.h"
#include "services/KavrelUpdateController.h"
#include "app/widgets/KavrelBackgroundCoordinator.h"
#include "app/widgets/KavrelMenuBarIcon.h"
#include "app/widgets/KavrelMiniWindowCoordinator.h"
#include "app/widgets/KavrelPresentationStore.h"
#include "kit/widgets/KavrelSymbols.h"
#include "app/widgets/KavrelTrayItem.h"
#include "platform/UserDefaults.h"
#include "platform/X11WindowList.h"
#include "support/FakeBackend.h"
#include "support/FakeSessionSurface.h"
#include "support/Screenshots.h"
#include "support/TestAuth.h"
#include "support/X11TestMain.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Members are built in the order they are declared and destroyed in reverse. `defaults` needs
// `dir`, `presentation` needs `windows`, and `item` is declared last, so it goes first, before the
// stores it holds references to.
struct Tray
{
    // Started in the constructor body before anything reads its base URL; the auth service and the
    // update feed both point at it.
    FakeBackend backend;
    QTemporaryDir dir;
    // A fresh preferences file in the temporary folder, so no test sees settings left by another
    // Tray.
    UserDefaults defaults{dir.filePath(QStringLiteral("prefs.ini"))};
    FakeSessionSurface session;
    std::unique_ptr<AuthService> authService;
    std::unique_ptr<AuthSessionStore> authStore;
    // The window list lambda always returns an empty optional, so the coordinator never receives
    // an X11 snapshot from it.
    KavrelMiniWindowCoordinator windows{[] { return std::optional<X11WindowListSnapshot>(); }};
    KavrelPresentationStore presentation{windows, [] { return true; }};
    std::unique_ptr<KavrelListeningStarter> starter;
    // The version feed on the fake backend, for a tray made with one.
    std::optional<QUrl> feed;
    // A factory rather than a fixed updater: the controller calls it with a parent. Each updater
    // it makes gets the same feed and the version "1.0", against which the fake feed's "1.5" reads
    // as newer.
    KavrelUpdateController updates{[this](QObject *parent) {
        auto *updater = new KavrelUpdater(feed, QStringLiteral("1.0"), parent);
        // A feed answer the test holds waits for the steps of a busy machine, not a user's patience.
        updater->setTimeout(std::chrono::milliseconds(3 * BusyMachine::stepLimitMs));
        return updater;
    }};
    // Identifiers in the order they were asked for, with duplicates kept: two opens of the main
    // window leave "kavrel-main" in the list twice.
    QStringList opened;
    // What opening a window does besides being noted; nothing unless a test shows real windows.
    std::function<void(const QString &)> onOpen;
    // Counts the item's quit action in place of quitting the application.
    int quits = 0;
    std::unique_ptr<KavrelTrayItem> item;

    // signedIn chooses between the default test session and none; withFeed chooses whether the
    // updater gets a feed URL. Both default to a signed-in tray without a feed.
    explicit Tray(bool signedIn = true, bool withFeed = false)
    {
        // The backend must be running before baseUrl() is read, both for the feed and for the auth
        // service.
        backend.start();
        if (withFeed)
            feed = backend.baseUrl().resolved(QUrl(QStringLiteral("/feed.json")));
        authService = TestAuth::signedInService(backend.baseUrl(), signedIn ? std::optional(TestAuth::defaultSession()) : std::nullopt);
        // The store wraps the service and starts its own restore; restored() waits for that
        // restore to end.
        authStore = std::make_unique<AuthSessionStore>(authService.get());
        starter = std::make_unique<KavrelListeningStarter>(authStore.get(), &session);
        // The onboarding version is written before the item exists, so the first menu it builds
        // counts onboarding as done. With 0 the status reads "Grant access to continue" and Start
        // stays off, as the "onboarding not done" row shows.
        defaults.setInteger(QString::fromLatin1(KavrelMenuBarState::onboardingVersionKey), 1);
        // The item gets references to every store and an opener. Because the opener captures the
        // Tray and not the item, a start still records its window after the item is gone.
        item = std::make_unique<KavrelTrayItem>(session, *authStore, presentation, *starter, defaults, updates,
                                                [this](const QString &identifier) {
                                                    opened << identifier;
                                                    if (onOpen)
                                                        onOpen(identifier);
                                                });
        item->setQuitAction([this] { ++quits; });
    }

    // Waits for the auth restore so that it ends while the store still exists; the result is
    // ignored here.
    ~Tray()
    {
        // The store's restore must end before the store goes.
        restored();
    }

    // True once the store stops restoring, false if the step limit runs out first. Tests that
    // check signed-in menus verify it first, since "Preparing session" comes before any other
    // title.
    bool restored() { return QTest::qWaitFor([&] { return !authStore->isRestoringSession(); }, BusyMachine::stepLimitMs); }

    // The menu's visible entries as "text" or "text (off)", separators as "-".
    QStringList entries(QMenu *menu = nullptr)
    {
        if (!menu) {
            item->rebuildMenu();
            menu = item->menu();
        }
        QStringList list;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                list << QStringLiteral("-");
            else
                list << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
        return list;
    }

    // Rebuilds the menu and returns the submenu of the first action that has one, or nullptr. A
    // later rebuild can hand out a new submenu, which is why menuScreenshots fetches it again
    // after each rebuild.
    QMenu *microphoneMenu()
    {
        item->rebuildMenu();
        for (QAction *action : item->menu()->actions()) {
            if (action->menu())
                return action->menu();
        }
        return nullptr;
    }

    // Looks up the first top-level action whose text matches exactly in the current language, so
    // the Russian tests pass Russian texts. Returns nullptr when no entry matches.
    QAction *action(const QString &text)
    {
        item->rebuildMenu();
        for (QAction *action : item->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }
};

// Paints the icon into a transparent 64 × 64 image and reads one pixel, so the tests can check the
// drawing point by point without a tray.
QColor iconPixel(bool active, bool showsStatus, QPoint at)
{
    QImage image(QSize(64, 64), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    KavrelMenuBarIcon::icon(active, showsStatus).paint(&painter, image.rect());
    painter.end();
    return image.pixelColor(at);
}

} // namespace

class tst_KavrelTrayItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void menuBarStates_data();
    void menuBarStates();
    void menuFollowsTheState();
    void microphoneSubmenu();
    void menuStartLeavesBackgroundOnlyModePromptStartDoesNot();
    void iconShowsTheSessionAndTheTooltipSaysListening();
    void windowsAndQuitFromTheMenu();
    void updateCheckWithoutFeedPointsToThePackage();
    void updateCheckIsOneBoxFromCheckingToTheAnswer();
    void updateCheckScreenshots();
    void trayHostShowsTheItem();
    void hidingEveryWindowKeepsTheTrayIcon();
    void settingsFromTheMenuComeToTheFront();
    void menuScreenshots();
};

// Sets English once for the run and turns the icon theme off for the symbols.
void tst_KavrelTrayItem::initTestCase()
{
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
    KavrelSymbols::setUsesIconTheme(false);
}

// A test that stopped halfway leaves its language behind.
void tst_KavrelTrayItem::init()
{
    // Each test begins in English with Qt's own catalogue installed again, because some tests
    // switch the shared store to Russian or to a screenshot variant.
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
    KavrelLocalizationStore::shared().installQtTranslations();
}

// One row per menu-bar state, with the expected status key, toggle key and enabled flags. For
// example, "listening after sign-out" is active but signed out: the toggle reads "Stop Listening"
// and stays on, while the microphone menu is off.
void tst_KavrelTrayItem::menuBarStates_data()
{
    QTest::addColumn<bool>("restoring");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("onboarding");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("toggle");
    QTest::addColumn<bool>("toggleEnabled");
    QTest::addColumn<bool>("microphonesEnabled");
    QTest::newRow("fresh start") << false << true << 1 << false << false << false << "Ready to listen" << "Start Listening" << true << true;
    QTest::newRow("restoring comes first") << true << false << 0 << false << false << false << "Preparing session" << "Start Listening" << false << false;
    QTest::newRow("signed out") << false << false << 1 << false << false << false << "Grant access to continue" << "Start Listening" << false << false;
    QTest::newRow("onboarding not done") << false << true << 0 << false << false << false << "Grant access to continue" << "Start Listening" << false << false;
    QTest::newRow("listening") << false << true << 1 << true << false << false << "Listening" << "Stop Listening" << true << true;
    QTest::newRow("listening, busy") << false << true << 1 << true << false << true << "Listening" << "Stop Listening" << false << false;
    QTest::newRow("stopped") << false << true << 1 << false << true << false << "Listening stopped" << "Start Listening" << true << true;
    // A session that outlived its sign-in can still be stopped.
    QTest::newRow("listening after sign-out") << false << false << 1 << true << false << false << "Grant access to continue" << "Stop Listening" << true << false;
    QTest::newRow("listening while restoring") << true << true << 1 << true << false << false << "Preparing session" << "Stop Listening" << true << false;
}

void tst_KavrelTrayItem::menuBarStates()
{
    QFETCH(bool, restoring);
    QFETCH(bool, signedIn);
    QFETCH(int, onboarding);
    QFETCH(bool, active);
    QFETCH(bool, stopped);
    QFETCH(bool, busy);
    QFETCH(QString, title);
    QFETCH(QString, toggle);
    QFETCH(bool, toggleEnabled);
    QFETCH(bool, microphonesEnabled);
    // A busy row runs twice, once with isBusy and once with isMicrophoneBusy, and both must give
    // the same titles and flags; every other row runs once. For "listening, busy" both passes
    // expect the toggle and the microphone menu to be off.
    for (const bool microphoneBusy : {false, true}) {
        if (microphoneBusy && !busy)
            continue;
        KavrelMenuBarState state;
        state.isRestoringSession = restoring;
        state.isAuthenticated = signedIn;
        state.permissionsOnboardingVersion = onboarding;
        state.hasActiveSession = active;
        // Only the stopped and idle statuses are tried; the "stopped" row expects "Listening
        // stopped".
        state.status = stopped ? SubtitleStatus::stopped : SubtitleStatus::idle;
        state.isBusy = busy && !microphoneBusy;
        state.isMicrophoneBusy = busy && microphoneBusy;
        QCOMPARE(state.statusTitleKey(), title);
        QCOMPARE(state.toggleTitleKey(), toggle);
        QCOMPARE(state.isToggleEnabled(), toggleEnabled);
        QCOMPARE(state.isMicrophoneMenuEnabled(), microphonesEnabled);
    }
}

void tst_KavrelTrayItem::menuFollowsTheState()
{
    // Signed out, and waited until the restore ends, so the status reads "Grant access to
    // continue" and not "Preparing session".
    Tray tray(false);
    QVERIFY(tray.restored());
    QCOMPARE(tray.entries(), (QStringList{"Start Listening (off)", "Show КАВРЕЛ", "-", "Grant access to continue (off)",
                                          "Select microphone (off)", "Settings...", "Check for Updates...", "-",
                                          "Quit КАВРЕЛ completely"}));
    tray.session.update([](auto &s) {
        s.hasActiveSession = true;
        s.status = SubtitleStatus::listening;
    });
    // An active session turns the toggle into an enabled "Stop Listening" even when signed out,
    // and toggling sends exactly one stop command.
    QCOMPARE(tray.entries().mid(0, 4), (QStringList{"Stop Listening", "Show КАВРЕЛ", "-", "Grant access to continue (off)"}));
    tray.item->toggleListening();
    QCOMPARE(tray.session.commands, QStringList{QStringLiteral("stopActiveSession()")});

    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::russian);
    const QStringList russian = tray.entries();
    // English is set again before the check, so a failing QCOMPARE, which returns from the test at
    // once, does not leave Russian behind.
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
    QCOMPARE(russian.value(0), QStringLiteral("Остановить прослушивание"));
}

void tst_KavrelTrayItem::microphoneSubmenu()
{
    Tray tray;
    QVERIFY(tray.restored());
    // With no devices, the submenu has only Refresh, a separator and a disabled placeholder.
    QCOMPARE(tray.entries(tray.microphoneMenu()),
             (QStringList{"Refresh microphones", "-", "No microphone devices available (off)"}));
    tray.session.update([](auto &s) {
        s.availableMicrophones = {{QStringLiteral("mic-1"), QStringLiteral("Built-in")}, {QStringLiteral("mic-2"), QStringLiteral("USB Headset")}};
        s.selectedMicrophoneID = QStringLiteral("mic-2");
    });
    QMenu *menu = tray.microphoneMenu();
    QVERIFY(menu->isEnabled());
    // The selected device, mic-2, is listed as "(off)"; the other device stays enabled.
    QCOMPARE(tray.entries(menu), (QStringList{"Refresh microphones", "-", "Built-in", "USB Headset (off)"}));
    // Index 0 is Refresh and index 2 is "Built-in" (index 1 is the separator), so the commands
    // read refresh, then select mic-1.
    menu->actions().at(0)->trigger();
    menu->actions().at(2)->trigger();
    QCOMPARE(tray.session.commands, (QStringList{"refreshAvailableMicrophones()", "selectMicrophone(mic-1)"}));
    QVERIFY(!menu->actions().at(2)->icon().isNull());
}

void tst_KavrelTrayItem::menuStartLeavesBackgroundOnlyModePromptStartDoesNot()
{
    {
        Tray tray;
        QVERIFY(tray.restored());
        // Set here, and the command the menu start sends then carries true.
        tray.session.state.startsWithMicrophoneEnabled = true;
        // The menu start must leave background-only mode and open the main window; QTRY covers a
        // start that ends after the event loop has run.
        tray.presentation.enterBackgroundOnlyMode();
        tray.action(QStringLiteral("Start Listening"))->trigger();
        QTRY_COMPARE(tray.session.commands, QStringList{QStringLiteral("promptAndStartListening(true)")});
        QTRY_VERIFY(!tray.presentation.isBackgroundOnly());
        QTRY_COMPARE(tray.opened, QStringList{QStringLiteral("kavrel-main")});
        // The tray item may go while the start runs; the start still ends against the stores.
    }
    {
        Tray tray;
        QVERIFY(tray.restored());
        KavrelBackgroundCoordinator coordinator(tray.session, tray.presentation, tray.windows, tray.defaults,
                                                [&](const QString &identifier) { tray.opened << identifier; });
        tray.presentation.enterBackgroundOnlyMode();
        // The same start made through the coordinator after an auth refresh sends false and shows
        // nothing. The 20 ms wait gives a late window change the chance to appear before the
        // checks.
        coordinator.startListeningAfterAuthRefresh(*tray.starter);
        QTRY_COMPARE(tray.session.commands, QStringList{QStringLiteral("promptAndStartListening(false)")});
        QTest::qWait(20);
        QVERIFY(tray.presentation.isBackgroundOnly());
        QVERIFY(tray.opened.isEmpty());
    }
    {
        // A menu start whose menu and tray item are gone before the refresh ends.
        Tray tray;
        QVERIFY(tray.restored());
        tray.item->toggleListening();
        // The item is destroyed right after the toggle; the start still reaches the session and
        // opens the main window through the Tray's opener.
        tray.item.reset();
        QTRY_COMPARE(tray.session.commands, QStringList{QStringLiteral("promptAndStartListening(false)")});
        QTRY_COMPARE(tray.opened, QStringList{QStringLiteral("kavrel-main")});
    }
}

void tst_KavrelTrayItem::iconShowsTheSessionAndTheTooltipSaysListening()
{
    Tray tray;
    // The tooltip gives the program's name while idle and "Listening" once a session is active,
    // and background-only mode does not change it.
    QCOMPARE(tray.item->trayIcon().toolTip(), QStringLiteral("КАВРЕЛ"));
    tray.session.update([](auto &s) { s.hasActiveSession = true; });
    QCOMPARE(tray.item->trayIcon().toolTip(), QStringLiteral("Listening"));
    tray.presentation.enterBackgroundOnlyMode();
    QCOMPARE(tray.item->trayIcon().toolTip(), QStringLiteral("Listening"));

    // The red dot sits in the top-right corner only while the status is shown.
    const QPoint dot(56, 8);
    const QColor withDot = iconPixel(true, true, dot);
    QVERIFY(withDot.red() > 200 && withDot.green() < 60);
    const QColor hidden = iconPixel(true, false, dot);
    QVERIFY(!(hidden.red() > 200 && hidden.green() < 60));
    QVERIFY(!(iconPixel(false, true, dot).red() > 200 && iconPixel(false, true, dot).green() < 60));
    // Inactive is drawn fainter.
    QVERIFY(iconPixel(false, true, QPoint(32, 50)).alpha() < iconPixel(true, true, QPoint(32, 50)).alpha());
}

void tst_KavrelTrayItem::windowsAndQuitFromTheMenu()
{
    Tray tray;
    tray.presentation.enterBackgroundOnlyMode();
    // Opening Settings from background-only mode leaves that mode as well.
    tray.action(QStringLiteral("Settings..."))->trigger();
    QTRY_COMPARE(tray.opened, QStringList{QStringLiteral("kavrel-settings")});
    QVERIFY(!tray.presentation.isBackgroundOnly());
    tray.action(QStringLiteral("Show КАВРЕЛ"))->trigger();
    // The posted notification opens the main window just as the menu does; QTRY waits for both
    // opens to arrive, in order after the settings.
    KavrelNotifications::defaultCenter().post(KavrelNotifications::openMainWindow);
    QTRY_COMPARE(tray.opened, (QStringList{"kavrel-settings", "kavrel-main", "kavrel-main"}));
    tray.action(QStringLiteral("Quit КАВРЕЛ completely"))->trigger();
    // The quit action ran once and nothing else was quit.
    QCOMPARE(tray.quits, 1);
}

void tst_KavrelTrayItem::updateCheckWithoutFeedPointsToThePackage()
{
    Tray tray;
    QSignalSpy shown(tray.item.get(), &KavrelTrayItem::updateCheckShown);
    tray.action(QStringLiteral("Check for Updates..."))->trigger();
    // Without a feed the item reports one check, and the signal's second argument contains
    // "package manager".
    QCOMPARE(shown.count(), 1);
    QVERIFY(shown.at(0).at(1).toString().contains(QStringLiteral("package manager")));
    // Closes any boxes left open, so they are not counted by updateBoxes() in a later test.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->inherits("QMessageBox"))
            window->close();
    }
}

// Every visible top-level QMessageBox, whatever it asks; tests close their boxes so that the count
// stays exact.
QList<QMessageBox *> updateBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

// With a slow feed, the user's request shows at once that the check is under way, and asking
// again while it runs brings that box forward: one box, which then gives the one answer.
void tst_KavrelTrayItem::updateCheckIsOneBoxFromCheckingToTheAnswer()
{
    Tray tray(true, true);
    const FakeResponse newer = FakeResponse::json(200, QByteArray(R"({"version":"1.5"})"));
    FakeResponseHold feedAnswer;
    tray.backend.route("GET", QStringLiteral("/feed.json"), FakeResponse(newer).heldBy(&feedAnswer));
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::russian);
    QSignalSpy shown(tray.item.get(), &KavrelTrayItem::updateCheckShown);
    // The feed answer is held, so each of the three requests finds the same single box still
    // checking.
    for (int request = 1; request <= 3; ++request) {
        tray.action(QStringLiteral("Проверить обновления..."))->trigger();
        QCOMPARE(updateBoxes().size(), 1);
        QCOMPARE(updateBoxes().constFirst()->text(), QStringLiteral("Проверяем обновления..."));
        QCOMPARE(updateBoxes().constFirst()->windowTitle(), QStringLiteral("Проверка обновлений"));
    }
    feedAnswer.release();
    QPointer<QMessageBox> box = updateBoxes().constFirst();
    // Once the held answer is released, the same box switches to the answer text, so no second box
    // appears. Waiting 700 ms checks that none comes later.
    QTRY_COMPARE(box->text(), QStringLiteral("Доступна версия КАВРЕЛ 1.5. Обновите её через менеджер пакетов системы."));
    QCOMPARE(box->windowTitle(), QStringLiteral("Доступно обновление"));
    QTest::qWait(700);
    QCOMPARE(updateBoxes(), QList<QMessageBox *>{box});
    // Four: the three requests and the one answer. The feed was asked only once, so asking again
    // while a check runs does not start another.
    QCOMPARE(shown.count(), 4);
    QCOMPARE(tray.backend.requestCount(QStringLiteral("/feed.json")), 1);

    // Asked again, the same box checks again; put away while it runs, it stays away.
    tray.backend.route("GET", QStringLiteral("/feed.json"), FakeResponse::hang());
    // The feed never answers, and the 400 ms timeout ends the check. Cancel closes and deletes the
    // box, which the QPointer shows by becoming null.
    tray.updates.updaterController().setTimeout(std::chrono::milliseconds(400));
    QSignalSpy answers(&tray.updates.updaterController(), &KavrelUpdater::userCheckFinished);
    tray.action(QStringLiteral("Проверить обновления..."))->trigger();
    QCOMPARE(updateBoxes(), QList<QMessageBox *>{box});
    QCOMPARE(box->text(), QStringLiteral("Проверяем обновления..."));
    box->button(QMessageBox::Cancel)->click();
    QTRY_VERIFY(!box);
    // The timed-out check still finishes after the box is gone. The box must not come back then,
    // which the 50 ms wait and the empty list confirm.
    QVERIFY(answers.wait(BusyMachine::stepLimitMs));
    QTest::qWait(50);
    QVERIFY(updateBoxes().isEmpty());

    // A failure reads in Russian all through.
    tray.action(QStringLiteral("Проверить обновления..."))->trigger();
    QVERIFY(answers.wait(BusyMachine::stepLimitMs));
    QCOMPARE(updateBoxes().size(), 1);
    QCOMPARE(updateBoxes().constFirst()->text(), QStringLiteral("Не удалось проверить обновления: Время ожидания запроса истекло."));
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
    // English is set again before the box is closed, so later tests read English.
    updateBoxes().constFirst()->close();
}

void tst_KavrelTrayItem::updateCheckScreenshots()
{
    Tray tray(true, true);
    QSignalSpy answers(&tray.updates.updaterController(), &KavrelUpdater::userCheckFinished);
    for (const auto &variant : Screenshots::variants()) {
        QWidget scene; // sets the language the box reads its texts in
        Screenshots::apply(&scene, variant);
        // The buttons' words are Qt's own, in its catalogue, as the program installs it.
        KavrelLocalizationStore::shared().installQtTranslations();
        // The answer waits until the running check has been pictured.
        FakeResponseHold feedAnswer;
        tray.backend.route("GET", QStringLiteral("/feed.json"),
                           FakeResponse::json(200, QByteArray(R"({"version":"1.5"})")).heldBy(&feedAnswer));
        tray.action(KavrelLocalizationStore::shared().localized(QStringLiteral("Check for Updates...")))->trigger();
        QPointer<QMessageBox> box = updateBoxes().constFirst();
        box->setPalette(scene.palette());
        QVERIFY(QTest::qWaitForWindowExposed(box, BusyMachine::stepLimitMs));
        QVERIFY(!Screenshots::write(box, QStringLiteral("update-check-running"), variant).isEmpty());
        feedAnswer.release();
        QVERIFY(answers.wait(BusyMachine::stepLimitMs));
        // The box takes the size of its new text once the event loop lays it out again.
        QCoreApplication::sendPostedEvents(box, QEvent::LayoutRequest);
        QVERIFY(!Screenshots::write(box, QStringLiteral("update-check-answer"), variant).isEmpty());
        box->close();
        // The box must be gone before the next variant asks again, or updateBoxes().constFirst()
        // could find the old one.
        QTRY_VERIFY(!box);
    }
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
    KavrelLocalizationStore::shared().installQtTranslations();
}

void tst_KavrelTrayItem::trayHostShowsTheItem()
{
    // Runs only where the test scripts have started a tray host on X11.
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_TRAY"))
        QSKIP("no tray host: run under scripts/test, which starts one");
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(KavrelTrayItem::isAvailable());
    Tray tray;
    QVERIFY(tray.item->show());
    // The geometry is valid only once the host has docked the icon.
    QTRY_VERIFY(tray.item->trayIcon().geometry().isValid());
    QVERIFY(tray.item->trayIcon().geometry().width() > 0);
    tray.session.update([](auto &s) { s.hasActiveSession = true; });
    QCOMPARE(tray.item->trayIcon().toolTip(), QStringLiteral("Listening"));
}

// Under an XEmbed tray host the icon is a top-level widget of the program; "Hide completely"
// must leave it docked, or nothing brings the windows back.
void tst_KavrelTrayItem::hidingEveryWindowKeepsTheTrayIcon()
{
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_TRAY"))
        QSKIP("no tray host: run under scripts/test, which starts one");
    Tray tray;
    QVERIFY(tray.item->show());
    QTRY_VERIFY(tray.item->trayIcon().geometry().width() > 8);
    const QRect docked = tray.item->trayIcon().geometry();
    QWidget *iconWidget = nullptr;
    // Under XEmbed the icon is a top-level QSystemTrayIconSys widget; the coordinator must not
    // count it as a program window, or background-only mode would hide it.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QSystemTrayIconSys"))
            iconWidget = widget;
    }
    QVERIFY(iconWidget);
    QVERIFY(!KavrelMiniWindowCoordinator::isProgramWindow(iconWidget));

    QWidget mainWindow;
    mainWindow.setWindowTitle(QStringLiteral("КАВРЕЛ"));
    mainWindow.show();
    QWidget settings;
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow, BusyMachine::stepLimitMs));
    tray.presentation.enterBackgroundOnlyMode();
    QVERIFY(tray.presentation.isBackgroundOnly());
    QVERIFY(!mainWindow.isVisible());
    QVERIFY(!settings.isVisible());
    QVERIFY(iconWidget->isVisible());
    // The host keeps the icon at its size; a hidden embedded window shrinks to a sliver.
    QTest::qWait(300);
    QCOMPARE(tray.item->trayIcon().geometry().size(), docked.size());

    // The menu's "Show" brings the window back beside the icon.
    tray.action(QStringLiteral("Show КАВРЕЛ"))->trigger();
    // Show ends background-only mode at once, while the recorded open may come later, hence QTRY;
    // the icon keeps its size throughout.
    QVERIFY(!tray.presentation.isBackgroundOnly());
    QTRY_COMPARE(tray.opened, QStringList{QStringLiteral("kavrel-main")});
    QVERIFY(iconWidget->isVisible());
    QCOMPARE(tray.item->trayIcon().geometry().size(), docked.size());
}

// Settings already open behind the main window: the menu's "Settings..." brings them to the
// front, and they stay there once the event loop and the window manager have settled.
void tst_KavrelTrayItem::settingsFromTheMenuComeToTheFront()
{
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_TRAY"))
        QSKIP("no tray host: run under scripts/test, which starts one");
    QWidget mainWindow;
    mainWindow.setWindowTitle(QStringLiteral("КАВРЕЛ"));
    mainWindow.setGeometry(120, 120, 640, 420);
    QWidget settings;
    settings.setWindowTitle(QStringLiteral("Settings"));
    settings.setGeometry(220, 180, 420, 300);
    Tray tray;
    // Opening here really shows, raises and activates the matching widget; every identifier other
    // than settings opens the main window.
    tray.onOpen = [&](const QString &identifier) {
        QWidget *window = identifier == QLatin1String("kavrel-settings") ? &settings : &mainWindow;
        window->show();
        window->raise();
        window->activateWindow();
    };
    // Settings are shown first and the main window is then raised over them, so the menu must
    // bring the settings forward.
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings, BusyMachine::stepLimitMs));
    mainWindow.show();
    mainWindow.raise();
    mainWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow, BusyMachine::stepLimitMs));

    tray.action(QStringLiteral("Settings..."))->trigger();
    QVERIFY(QTest::qWaitForWindowActive(&settings, BusyMachine::stepLimitMs));
    // The 400 ms wait lets the event loop and the window manager undo a late activation before
    // focus is checked.
    QTest::qWait(400);
    QVERIFY(settings.isActiveWindow());
    QCOMPARE(QGuiApplication::focusWindow(), settings.windowHandle());
    // Stacked above the main window, as the window manager lists them (front to back).
    X11WindowList list;
    const std::optional<X11WindowListSnapshot> snapshot = list.read();
    QVERIFY(snapshot);
    // Returns the window's index in the window manager's list, read front to back, or -1 if it is
    // absent; a smaller index means nearer the front.
    auto place = [&](const QWidget &window) {
        const auto &windows = snapshot->windows;
        const auto found = std::find_if(windows.begin(), windows.end(),
                                        [&](const X11Window &listed) { return listed.id == quint32(window.winId()); });
        return found == windows.end() ? -1 : int(found - windows.begin());
    };
    QVERIFY(place(settings) >= 0);
    QVERIFY(place(mainWindow) >= 0);
    QVERIFY2(place(settings) < place(mainWindow), "the settings are behind the main window");
}

void tst_KavrelTrayItem::menuScreenshots()
{
    Tray tray;
    QVERIFY(tray.restored());
    tray.session.update([](auto &s) {
        s.hasActiveSession = true;
        s.status = SubtitleStatus::listening;
        s.availableMicrophones = {{QStringLiteral("mic-1"), QStringLiteral("Built-in Microphone")},
                                  {QStringLiteral("mic-2"), QStringLiteral("USB Headset")}};
        s.selectedMicrophoneID = QStringLiteral("mic-1");
    });
    for (const auto &variant : Screenshots::variants()) {
        KavrelLocalizationStore::shared().setLanguage(variant.language);
        tray.item->rebuildMenu();
        QMenu *microphones = tray.microphoneMenu();
        // Each menu takes the variant and is rebuilt, so its icons take the new palette's colours.
        for (QMenu *menu : {tray.item->menu(), microphones}) {
            Screenshots::apply(menu, variant);
            tray.item->rebuildMenu(); // icons take the palette's colour
        }
        // The last rebuild can replace the submenu, so it is fetched again and given the variant
        // again before it is sized.
        microphones = tray.microphoneMenu();
        Screenshots::apply(microphones, variant);
        Screenshots::apply(tray.item->menu(), variant);
        tray.item->menu()->adjustSize();
        microphones->adjustSize();
        // The item under the pointer, as the user meets it in every menu.
        tray.item->menu()->setActiveAction(tray.action(KavrelLocalizationStore::shared().localized(QStringLiteral("Show КАВРЕЛ"))));
        // The last device listed, "USB Headset", is the unselected one, so the highlighted entry
        // is enabled.
        microphones->setActiveAction(microphones->actions().constLast());
        QVERIFY(tray.item->menu()->activeAction() && microphones->activeAction()->isEnabled());
        QVERIFY(!Screenshots::write(tray.item->menu(), QStringLiteral("tray-menu"), variant).isEmpty());
        QVERIFY(!Screenshots::write(microphones, QStringLiteral("tray-menu-microphones"), variant).isEmpty());
    }
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);

    // The icon itself, large, in its three looks.
    QWidget strip;
    strip.resize(200, 64);
    // At a pixel ratio of 2, the 400 × 128 image is 200 × 64 logical pixels. It holds three
    // 56-wide icons at x = 4, 72 and 140, each with a different pair of the two flags.
    QImage image(QSize(400, 128), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(QColor(40, 40, 44));
    QPainter painter(&image);
    KavrelMenuBarIcon::paint(painter, QRectF(4, 4, 56, 56), false, true);
    KavrelMenuBarIcon::paint(painter, QRectF(72, 4, 56, 56), true, true);
    KavrelMenuBarIcon::paint(painter, QRectF(140, 4, 56, 56), true, false);
    painter.end();
    QVERIFY(image.save(Screenshots::directory() + QStringLiteral("/tray-icon.png")));
}

// With a tray host under the test services, the tray is tested on the real X server.
KAVREL_X11_TEST_MAIN(tst_KavrelTrayItem, "KAVREL_TEST_TRAY")

#include "tst_KavrelTrayItem.moc"

/*
 * Drives the app's main window shell, sidebar, settings page and profile screen through Qt Test
 * against a local fake HTTP backend. Most tests build a Screens fixture, which starts the backend,
 * serves an avatar image, registers a test account and session, restores that session into an
 * AuthSessionStore and points an update controller at a feed on the same backend. The fixture's
 * makeShell and makeProfile then build views and record the windows and URLs those views ask to
 * open, so tests can inspect them. Billing replies are staged with failNext before a profile view
 * is made, and waitForPass waits out a profile refresh before checking the page. The localization
 * store is shared across tests, so tests that switch language set English back at the end.
 */
#include "accounts/AuthService.h"
#include "accounts/AuthSessionStore.h"
#include "localization/KavrelLocalizationStore.h"
#include "services/KavrelUpdateController.h"
#include "kit/widgets/KavrelScreenFit.h"
#include "kit/widgets/KavrelAppearTransition.h"
#include "app/widgets/KavrelAppearanceController.h"
#include "kit/widgets/KavrelSymbols.h"
#include "history/widgets/KavrelHistoryView.h"
#include "platform/UserDefaults.h"
#include "screens/KavrelAvatarLoader.h"
#include "screens/KavrelBillingDisplay.h"
#include "screens/KavrelProfileModel.h"
#include "screens/KavrelSettingsModel.h"
#include "screens/KavrelWorkspaceShellModel.h"
#include "screens/widgets/KavrelAvatarView.h"
#include "screens/widgets/KavrelBillingUsageCard.h"
#include "screens/widgets/KavrelProfileView.h"
#include "screens/widgets/KavrelScreenButton.h"
#include "kit/widgets/KavrelSwitch.h"
#include "screens/widgets/KavrelSettingsUpdateRow.h"
#include "screens/widgets/KavrelSettingsView.h"
#include "screens/widgets/KavrelSidebarButton.h"
#include "screens/widgets/KavrelSidebarRevealTab.h"
#include "screens/widgets/KavrelSidebarUpdateButton.h"
#include "screens/widgets/KavrelSidebarView.h"
#include "screens/widgets/KavrelSidebarVisibilityButton.h"
#include "screens/widgets/KavrelThemeOptionButton.h"
#include "screens/widgets/KavrelWorkspaceShellView.h"
#include "services/KavrelBillingService.h"
#include "support/FakeAuthBackend.h"
#include "support/FakeBackend.h"
#include "support/FakeBillingBackend.h"
#include "support/ScreenFitCheck.h"
#include "support/Screenshots.h"
#include "support/TestAuth.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QMenu>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Converted once so that requestCount can be asked about the same path the fake billing backend
// serves.
const QString summaryPath = QString::fromLatin1(FakeBillingBackend::summaryPath);
const QString avatarPath = QStringLiteral("/avatars/ada.png");
const QString feedPath = QStringLiteral("/feed.json");

// Encodes a solid 96 × 96 image as PNG bytes, so the avatar route returns a picture that decodes,
// and the loader can show it instead of initials.
QByteArray avatarPicture()
{
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds a billing summary body from minutes. Seconds are the minutes times 60, and both limit
// flags follow from the remaining minutes. For example, included 60 and used 45 give remaining 15,
// seconds 3600/2700/900, isLimitReached false and canUseTranscription true. Included 60 and used
// 60 give remaining 0, so the limit is reached and transcription is refused.
QJsonObject summaryJson(const QString &planName, const QString &planCode, const QString &status, int included, int used,
                        bool cancelAtPeriodEnd)
{
    // Clamped so that usage past the allowance never gives a negative remainder: included 60 and
    // used 75 give max(0, -15) = 0.
    const int remaining = std::max(0, included - used);
    return QJsonObject{
        {QStringLiteral("serverTime"), QStringLiteral("2026-12-07T10:00:00Z")},
        {QStringLiteral("subscription"),
         QJsonObject{{QStringLiteral("planCode"), planCode},
                     {QStringLiteral("planName"), planName},
                     {QStringLiteral("status"), status},
                     {QStringLiteral("currentPeriodEnd"), QStringLiteral("2026-12-31T12:00:00Z")},
                     {QStringLiteral("cancelAtPeriodEnd"), cancelAtPeriodEnd}}},
        {QStringLiteral("usage"),
         QJsonObject{{QStringLiteral("meteringUnit"), QStringLiteral("second")},
                     {QStringLiteral("includedSeconds"), included * 60},
                     {QStringLiteral("usedSeconds"), used * 60},
                     {QStringLiteral("remainingSeconds"), remaining * 60},
                     {QStringLiteral("includedMinutes"), included},
                     {QStringLiteral("usedMinutes"), used},
                     {QStringLiteral("remainingMinutes"), remaining},
                     {QStringLiteral("isLimitReached"), remaining == 0},
                     {QStringLiteral("canUseTranscription"), remaining > 0}}},
    };
}

// A signed-in user over the fake backend, with the settings in a temporary file.
struct Screens
{
    // Started in the constructor; every other fake and service below sends its requests to this
    // backend's base URL.
    FakeBackend backend;
    QTemporaryDir dir;
    // Built from dir, which must stay declared above it because members are initialised in
    // declaration order; each fixture therefore writes its settings to a fresh file.
    UserDefaults defaults{dir.filePath(QStringLiteral("prefs.ini"))};
    std::unique_ptr<FakeAuthBackend> auth;
    std::unique_ptr<FakeBillingBackend> billing;
    // Destroyed after store, because members are destroyed in reverse declaration order; store
    // keeps a raw pointer to this service.
    std::unique_ptr<AuthService> authService;
    std::unique_ptr<AuthSessionStore> store;
    KavrelAvatarLoader avatars;
    std::unique_ptr<KavrelUpdateController> updates;
    // Filled by the shell's openWindow callback, so that a request for a window is recorded rather
    // than acted on.
    QStringList openedWindows;
    // Filled by the profile view's URL-opening callback, so that a billing link is recorded
    // instead of launched.
    QList<QUrl> openedUrls;

    // With signedIn false the service starts with no session. When an avatar URL is given, it goes
    // both into the session's user and into the fake backend's profile reply, so the two agree.
    explicit Screens(bool signedIn = true, std::optional<QString> avatarURL = std::nullopt)
    {
        backend.start();
        // Routed before any session exists, so an avatar fetch made during restore is already
        // served.
        backend.route("GET", avatarPath, FakeResponse::text(200, avatarPicture(), "image/png"));
        auth = std::make_unique<FakeAuthBackend>(&backend);
        billing = std::make_unique<FakeBillingBackend>(&backend);
        AuthSession session = TestAuth::defaultSession();
        session.user.avatarURL = avatarURL;
        auth->addAccount(session.user.email, QStringLiteral("secret-password"), session.user.displayName, false);
        auth->registerSession(session);
        if (avatarURL)
            auth->setProfileOverride({{QStringLiteral("avatar_url"), *avatarURL}});
        // Passing nullopt here is what makes the signed-out variant; the account and session are
        // still registered with the fake auth backend.
        authService = TestAuth::signedInService(backend.baseUrl(), signedIn ? std::optional(session) : std::nullopt);
        store = std::make_unique<AuthSessionStore>(authService.get());
        // On timeout this only warns; the test goes on, and its own checks fail later if the
        // session matters.
        if (!QTest::qWaitFor([this] { return !store->isRestoringSession(); }, BusyMachine::stepLimitMs))
            qWarning("the stored session was still being restored after 5 s");
        // Resolved against the backend, so the feed URL carries this fixture's host and port.
        const QUrl feed = backend.baseUrl().resolved(QUrl(feedPath));
        // The controller builds its updater through this factory, giving it a parent. The feed URL
        // is captured by value because the lambda outlives the constructor. "1.0" is the running
        // version that feed versions are compared with.
        updates = std::make_unique<KavrelUpdateController>(
            [feed](QObject *parent) { return new KavrelUpdater(feed, QStringLiteral("1.0"), parent); });
    }

    // Serves a feed announcing 2.1.0, starts a check and waits until the controller reports an
    // available version. It returns false on timeout, so callers wrap it in QVERIFY.
    bool announceUpdate()
    {
        backend.route("GET", feedPath, FakeResponse::json(200, QByteArrayLiteral(R"({"version":"2.1.0"})")));
        updates->updaterController().checkForUpdateInformation();
        return QTest::qWaitFor([this] { return updates->availableUpdateDisplayVersion().has_value(); }, BusyMachine::stepLimitMs);
    }

    // Each profile view gets its own billing service, moved into the view; the shell's profile
    // factory calls this too, so every visit to the profile section starts with fresh billing
    // state.
    std::unique_ptr<KavrelProfileView> makeProfile()
    {
        auto service = std::make_unique<KavrelBillingService>(authService.get(), TestAuth::configurationFor(backend.baseUrl()));
        return std::make_unique<KavrelProfileView>(store.get(), std::move(service), &avatars,
                                                   [this](const QUrl &url) { openedUrls << url; });
    }

    std::unique_ptr<KavrelWorkspaceShellView> makeShell()
    {
        KavrelWorkspaceShellView::Dependencies dependencies;
        dependencies.defaults = &defaults;
        dependencies.authStore = store.get();
        dependencies.updateController = updates.get();
        dependencies.avatarLoader = &avatars;
        dependencies.openWindow = [this](const QString &identifier) { openedWindows << identifier; };
        dependencies.makeWorkspace = [] {
            auto *placeholder = new QLabel(QStringLiteral("Workspace"));
            placeholder->setAlignment(Qt::AlignCenter);
            return placeholder;
        };
        // release hands the raw pointer over, so the shell becomes the profile view's owner.
        dependencies.makeProfile = [this] { return makeProfile().release(); };
        dependencies.makeHistory = [] { return new QLabel(QStringLiteral("History")); };
        auto shell = std::make_unique<KavrelWorkspaceShellView>(std::move(dependencies));
        // A 1 ms duration keeps animations short; tests still call finishAnimation where they need
        // the final state at once.
        shell->setAnimationDuration(1);
        return shell;
    }
};

// Waits for the profile model to stop refreshing, then calls refresh so the page is rebuilt from
// the result. The refresh runs even after a timeout, and the wait's result is returned for
// QVERIFY.
bool waitForPass(KavrelProfileView &view)
{
    const bool done = QTest::qWaitFor([&] { return !view.model()->isRefreshingProfile(); }, BusyMachine::stepLimitMs);
    view.refresh();
    return done;
}

// findChild searches all descendants by default and returns null when there is no match; tests use
// null to show that a part is gone.
template<typename T>
T *child(QWidget *parent, const QString &name)
{
    return parent->findChild<T *>(name);
}

// The move event is built by hand so that it carries the held left button; there is a single move
// between press and release, straight to the end point.
void drag(QWidget *widget, QPoint from, QPoint to)
{
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), widget->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
}

} // namespace

class tst_KavrelScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sets English and built-in symbols once, so the texts compared below do not depend on the
    // machine's language or icon theme.
    void initTestCase();
    void shellSectionsAndSettingsButton();
    void shellSidebarButtonAndTab();
    void sidebarUpdateButtonAndAccountPanel();
    void accountPanelOpensItsMenuFromTheKeyboard_data();
    void accountPanelOpensItsMenuFromTheKeyboard();
    void sidebarKeepsWholeButtonsWhenShort_data();
    void sidebarKeepsWholeButtonsWhenShort();
    void settingsWorkFromTheKeyboard();
    void settingsClosesFromTheKeyboard_data();
    void settingsClosesFromTheKeyboard();
    void settingsGoWithAThemeOptionHoldingTheKeyboard();
    void profileShowsPlanAndOpensBilling();
    void profileBillingFailureAndRetry();
    void avatarsLoadOnlyOverHttp();
    void shellScreenshots();
    void settingsScreenshots();
    void profileScreenshots();
};

void tst_KavrelScreens::initTestCase()
{
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
    KavrelSymbols::setUsesIconTheme(false);
}

void tst_KavrelScreens::shellSectionsAndSettingsButton()
{
    Screens screens;
    auto shell = screens.makeShell();
    shell->resize(1000, 820);
    shell->show();
    // 760 × 820 where the screen has the room; on a shorter one the height gives way.
    QCOMPARE(shell->minimumSize().width(), 760);
    // A screen shorter than 820 lowers the minimum height, so the bound is whichever of the two is
    // smaller.
    QVERIFY(shell->minimumSize().height() <= std::min(820, shell->screen()->availableGeometry().height()));
    QCOMPARE(shell->currentSection()->objectName(), QStringLiteral("workspace"));

    // The section buttons come in the order workspace, profile, history, which the clicks below
    // rely on.
    const QList<KavrelSidebarButton *> buttons = shell->sidebar()->sectionButtons();
    QCOMPARE(buttons.size(), 3);
    QVERIFY(buttons.at(0)->isSelected());
    QTest::mouseClick(buttons.at(1), Qt::LeftButton);
    QCOMPARE(shell->currentSection()->objectName(), QStringLiteral("profile"));
    QVERIFY(buttons.at(1)->isSelected() && !buttons.at(0)->isSelected());

    // Settings opens its window and changes nothing here.
    QTest::mouseClick(shell->sidebar()->settingsButton(), Qt::LeftButton);
    // The identifier comes from the openWindow callback; the section stays on profile and the
    // settings button never takes the selected look.
    QCOMPARE(screens.openedWindows, QStringList{QStringLiteral("kavrel-settings")});
    QCOMPARE(shell->model()->selectedSection(), KavrelAppSection::profile);
    QVERIFY(!shell->sidebar()->settingsButton()->isSelected());

    // Every section gets a fresh view; the profile's state does not survive leaving it.
    QPointer<QWidget> profile = shell->currentSection();
    QTest::mouseClick(buttons.at(2), Qt::LeftButton);
    QCOMPARE(shell->currentSection()->objectName(), QStringLiteral("history"));
    QVERIFY(QTest::qWaitFor([&] { return profile.isNull(); }, BusyMachine::stepLimitMs));

    // Without factories of its own the shell makes the real profile and history screens.
    KavrelWorkspaceShellView::Dependencies plain;
    plain.defaults = &screens.defaults;
    plain.authStore = screens.store.get();
    KavrelWorkspaceShellView bare(plain);
    // Selecting sections through the model, without showing the shell, is enough for the shell to
    // build the section widget.
    bare.model()->selectSection(KavrelAppSection::history);
    QVERIFY(qobject_cast<KavrelHistoryView *>(bare.currentSection()));
    bare.model()->selectSection(KavrelAppSection::profile);
    QVERIFY(qobject_cast<KavrelProfileView *>(bare.currentSection()));
}

void tst_KavrelScreens::shellSidebarButtonAndTab()
{
    Screens screens;
    auto shell = screens.makeShell();
    shell->resize(1000, 820);
    shell->show();
    KavrelSidebarVisibilityButton *toolbar = shell->visibilityButton();
    KavrelSidebarRevealTab *tab = shell->revealTab();
    QVERIFY(!tab->isVisible());
    QCOMPARE(toolbar->toolTip(), QStringLiteral("Hide sidebar"));

    // Hides the sidebar; right after the click the animation is still running, so both the tab and
    // its fade effect are present.
    QTest::mouseClick(toolbar, Qt::LeftButton);
    // The tab fades in from the edge while the sidebar slides out.
    QVERIFY(tab->isVisible());
    QVERIFY(tab->graphicsEffect());
    // Jumps every running animation to its end, so the final layout can be checked without
    // waiting.
    shell->finishAnimation();
    QVERIFY(!shell->isAnimating());
    QVERIFY(!shell->sidebar()->isVisible());
    QVERIFY(tab->isVisible());
    // The fade effect is removed once the animation ends, so a settled widget has no graphics
    // effect.
    QVERIFY(!tab->graphicsEffect());
    QCOMPARE(toolbar->toolTip(), QStringLiteral("Show sidebar"));
    QCOMPARE(tab->x(), 0);

    // Short drags, and drags towards the edge, leave it hidden; a long one reveals it.
    const QPoint middle = tab->rect().center();
    // A 12 px drag to the right and a 20 px drag to the left both leave the sidebar hidden, while
    // 13 px reveals it. The threshold therefore lies between 12 and 13 px, and only rightward
    // drags count.
    drag(tab, middle, middle + QPoint(12, 0));
    drag(tab, middle, middle + QPoint(-20, 0));
    QVERIFY(shell->model()->isSidebarHidden());
    drag(tab, middle, middle + QPoint(13, 0));
    QVERIFY(tab->isVisible()); // leaving
    // The sidebar slides in whole, from the leading edge, fading in; it is never squeezed.
    QCOMPARE(shell->sidebar()->width(), KavrelSidebarView::columnWidth);
    // A position at or left of zero shows the column entering from off the left edge at full
    // width, rather than growing.
    QVERIFY(shell->sidebar()->x() <= 0);
    QVERIFY(shell->sidebar()->graphicsEffect());
    shell->finishAnimation();
    QVERIFY(!tab->isVisible());
    QVERIFY(!tab->graphicsEffect());
    QVERIFY(!shell->model()->isSidebarHidden());
    QVERIFY(shell->sidebar()->isVisible());
    QCOMPARE(shell->sidebar()->width(), KavrelSidebarView::columnWidth);
    QCOMPARE(shell->sidebar()->x(), 0);
    QVERIFY(!shell->sidebar()->graphicsEffect());

    // Focus mode written by the workspace hides it; a click on the tab shows it and ends focus mode.
    screens.defaults.setBool(QString::fromLatin1(KavrelWorkspaceShellModel::focusModeKey), true);
    shell->finishAnimation();
    QVERIFY(tab->isVisible());
    QTest::mouseClick(tab, Qt::LeftButton);
    QVERIFY(!shell->model()->isSidebarHidden());
    // Revealing through the tab also writes focus mode back as false, so the stored state and the
    // sidebar agree.
    QCOMPARE(screens.defaults.boolValue(QString::fromLatin1(KavrelWorkspaceShellModel::focusModeKey)), false);

    // The keyboard reaches the tab as well.
    QTest::mouseClick(toolbar, Qt::LeftButton);
    tab->setFocus();
    QTest::keyClick(tab, Qt::Key_Space);
    QVERIFY(!shell->model()->isSidebarHidden());
}

void tst_KavrelScreens::sidebarUpdateButtonAndAccountPanel()
{
    {
        Screens screens;
        auto shell = screens.makeShell();
        shell->show();
        KavrelSidebarView *sidebar = shell->sidebar();
        QVERIFY(!sidebar->updateButton()->isVisible());
        QVERIFY(sidebar->accountPanel()->isVisible());
        // The initials come from the default test session's user, shown because the fixture sets
        // no avatar URL.
        QCOMPARE(sidebar->avatar()->initials(), QStringLiteral("AL"));
        // Before the update is announced the button is hidden; announcing shows it at once and
        // starts its appear transition.
        QVERIFY(screens.announceUpdate());
        QVERIFY(sidebar->updateButton()->isVisible());
        QVERIFY(sidebar->updateButtonTransition()->isRunning());
        shell->finishAnimation();
        QVERIFY(sidebar->updateButton()->isVisible());
        QVERIFY(!sidebar->updateButton()->graphicsEffect());

        // The account panel's menu signs out; the panel goes with the user.
        sidebar->showAccountMenu(sidebar->accountPanel()->mapToGlobal(QPoint(10, 10)));
        auto *signOut = sidebar->findChild<QAction *>(QStringLiteral("signOutAction"));
        QVERIFY(signOut);
        QCOMPARE(signOut->text(), QStringLiteral("Sign out"));
        signOut->trigger();
        // Signing out completes asynchronously, so the store is polled; the panel hides once no
        // user remains.
        QVERIFY(QTest::qWaitFor([&] { return !screens.store->isAuthenticated(); }, BusyMachine::stepLimitMs));
        QVERIFY(!sidebar->accountPanel()->isVisible());
    }
    {
        // Signed out, the account panel is hidden but the three section buttons stay.
        Screens signedOut(false);
        auto shell = signedOut.makeShell();
        shell->show();
        QVERIFY(!shell->sidebar()->accountPanel()->isVisible());
        QCOMPARE(shell->sidebar()->sectionButtons().size(), 3);
    }
}

// Space, Return, keypad Enter and Shift+F10 open the menu; F10 without Shift and Ctrl+Space do
// not.
void tst_KavrelScreens::accountPanelOpensItsMenuFromTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true;
    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
    QTest::newRow("F10 alone") << int(Qt::Key_F10) << Qt::KeyboardModifiers() << false;
    QTest::newRow("Ctrl+Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
}

// The account panel is a button that opens the account menu, and reads as one to a screen reader.
void tst_KavrelScreens::accountPanelOpensItsMenuFromTheKeyboard()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, opens);
    Screens screens;
    auto shell = screens.makeShell();
    shell->show();
    // The window has to be exposed before a popup can open from it.
    QVERIFY(QTest::qWaitForWindowExposed(shell.get(), BusyMachine::stepLimitMs));
    QWidget *panel = shell->sidebar()->accountPanel();
    QVERIFY(panel->isVisible());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(panel);
    QCOMPARE(accessible->role(), QAccessible::ButtonMenu);
    QVERIFY(accessible->state().hasPopup);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Account menu"));

    panel->setFocus();
    QTest::keyClick(panel, Qt::Key(key), modifiers);
    // QTRY_COMPARE polls, because the popup appears through the event loop rather than during the
    // key press.
    QTRY_COMPARE(QApplication::activePopupWidget() != nullptr, opens);
    if (!opens)
        return;
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    // The menu is the button's part while open, and says which menu it is.
    QAccessibleInterface *popup = QAccessible::queryAccessibleInterface(menu);
    QCOMPARE(popup->role(), QAccessible::PopupMenu);
    QCOMPARE(popup->text(QAccessible::Name), QStringLiteral("Account menu"));
    // The open menu must be the last accessible child of the button. After closing, the child
    // count drops back to this index, which is one fewer.
    const int index = accessible->childCount() - 1;
    QVERIFY2(index >= 0 && accessible->child(index) == popup, "the menu is no part of the button it belongs to");
    // Its first item in hand, where the arrows start and a screen reader begins.
    QVERIFY(menu->activeAction());
    // The menu opens with its first action already active, and that action is sign-out.
    QCOMPARE(menu->activeAction()->objectName(), QStringLiteral("signOutAction"));
    menu->close();
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(accessible->childCount(), index);
}

// Only the roomy 820 px height leaves room for the app mark; at 680 and 640 px the mark gives way
// so the buttons keep their full height.
void tst_KavrelScreens::sidebarKeepsWholeButtonsWhenShort_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("showsMark");
    QTest::newRow("roomy") << 820 << true;
    QTest::newRow("1280 x 720 under a title bar") << 680 << false;
    QTest::newRow("and under a panel") << 640 << false;
}

void tst_KavrelScreens::sidebarKeepsWholeButtonsWhenShort()
{
    QFETCH(int, height);
    QFETCH(bool, showsMark);
    // Russian: "Рабочая область" takes two lines.
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::russian);
    Screens screens;
    // The update is announced first, so the update button takes part in the layout being measured.
    QVERIFY(screens.announceUpdate());
    KavrelSidebarView::Dependencies dependencies;
    dependencies.authStore = screens.store.get();
    dependencies.updateController = screens.updates.get();
    // As the shell holds it: in a strip of the window's height, whatever the column needs.
    QWidget strip;
    KavrelSidebarView sidebar(std::move(dependencies), &strip);
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
    strip.resize(KavrelSidebarView::columnWidth, height);
    sidebar.setGeometry(strip.rect());
    strip.show();
    // The update button's transition is finished and the layout activated, so the geometry read
    // below is the settled one for this height.
    sidebar.updateButtonTransition()->finish();
    QCoreApplication::processEvents();
    sidebar.layout()->activate();

    QCOMPARE(sidebar.findChild<QWidget *>(QStringLiteral("appMark"))->isVisible(), showsMark);
    QList<QWidget *> parts{sidebar.settingsButton(), sidebar.updateButton(), sidebar.accountPanel()};
    for (KavrelSidebarButton *button : sidebar.sectionButtons())
        parts.append(button);
    QCOMPARE(sidebar.sectionButtons().first()->text(), QStringLiteral("Рабочая область"));
    // Each part must be visible, lie inside the sidebar and be at least as tall as its minimum
    // size hint. The failure message gives the class name followed by y+height, for example
    // "KavrelSidebarButton at 120+40".
    for (QWidget *part : std::as_const(parts)) {
        const QString what = part->metaObject()->className() + QStringLiteral(" at ") + QString::number(part->y()) + QLatin1Char('+')
                             + QString::number(part->height());
        QVERIFY2(part->isVisible(), qPrintable(what));
        QVERIFY2(sidebar.rect().contains(part->geometry()), qPrintable(what));
        QVERIFY2(part->height() >= part->minimumSizeHint().height(), qPrintable(what));
    }
}

void tst_KavrelScreens::settingsWorkFromTheKeyboard()
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("prefs.ini")));
    // A value the settings model does not know as an appearance; the first option (System) is
    // expected to show as selected.
    defaults.setString(QString::fromLatin1(KavrelAppearance::defaultsKey), QStringLiteral("amber"));
    int closes = 0;
    int checks = 0;
    // Counts the model's close callback and the view's check callback, so each can be checked for
    // exactly one call.
    KavrelSettingsModel model(defaults, [&closes] { ++closes; });
    KavrelSettingsView view(model, [&checks] { ++checks; });
    view.resize(600, 560);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, BusyMachine::stepLimitMs));

    const QList<KavrelThemeOptionButton *> options = view.themeOptions();
    QCOMPARE(options.size(), 3);
    QVERIFY2(options.at(0)->isSelected(), "an unknown stored value shows System");
    QVERIFY(view.miniWindowSwitch()->isChecked());
    QCOMPARE(view.updateRow()->toolTip(), KavrelSettingsUpdateRow::tooltipText());

    // Tab walks the controls in reading order.
    options.at(0)->setFocus(Qt::TabFocusReason);
    QVERIFY(options.at(0)->hasFocus());
    // The Right arrow moves focus from option to option; Space then selects the focused option,
    // and the third one stores "dark".
    QTest::keyClick(options.at(0), Qt::Key_Right);
    QTest::keyClick(options.at(1), Qt::Key_Right);
    QVERIFY(options.at(2)->hasFocus());
    QTest::keyClick(options.at(2), Qt::Key_Space);
    QCOMPARE(defaults.stringValue(QString::fromLatin1(KavrelAppearance::defaultsKey)), QStringLiteral("dark"));
    QVERIFY(options.at(2)->isSelected() && !options.at(0)->isSelected());
    // The tile springs over and settles fully on the new choice.
    QVERIFY(options.at(2)->isAnimating() && options.at(0)->isAnimating());
    QVERIFY(QTest::qWaitFor([&] { return !options.at(2)->isAnimating() && !options.at(0)->isAnimating(); }, BusyMachine::stepLimitMs));
    QCOMPARE(options.at(2)->highlight(), 1.0);
    QCOMPARE(options.at(0)->highlight(), 0.0);
    QCOMPARE(options.at(1)->highlight(), 0.0);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), view.miniWindowSwitch());
    // Turning the mini window off stores false and calls the close callback once; turning it back
    // on leaves the count at 1, so only disabling closes.
    QTest::keyClick(view.miniWindowSwitch(), Qt::Key_Space);
    QCOMPARE(defaults.boolValue(QString::fromLatin1(KavrelSettingsModel::miniWindowEnabledKey)), false);
    QCOMPARE(closes, 1);
    QTest::keyClick(view.miniWindowSwitch(), Qt::Key_Space);
    QCOMPARE(closes, 1);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), view.updateRow());
    // Return on the focused update row runs the check callback once.
    QTest::keyClick(view.updateRow(), Qt::Key_Return);
    QCOMPARE(checks, 1);

    // Smaller than its content, the page scrolls.
    QCOMPARE(view.minimumSize(), QSize(560, 520));
    view.setMinimumSize(0, 0);
    view.resize(560, 300);
    QTRY_VERIFY(view.scrollArea()->verticalScrollBar()->maximum() > 0);
    // Focus starts at the last theme option with the page at the top; two Tabs reach the update
    // row, and the page scrolls to keep it in view.
    options.at(2)->setFocus(Qt::BacktabFocusReason);
    QCOMPARE(view.scrollArea()->verticalScrollBar()->value(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), view.updateRow());
    QVERIFY(view.scrollArea()->verticalScrollBar()->value() > 0);
}

// The settings page deleted while a theme option holds the keyboard: the option gives it up on its
// way out, while the page's scroll area, which follows the keyboard, is half gone. (Under a window
// manager a window deleted at quit still has the keyboard then, told of its loss only later; here
// the page goes from a window that stays.) The test build's sanitizers stop the test if the scroll
// area is touched as one then.
void tst_KavrelScreens::settingsGoWithAThemeOptionHoldingTheKeyboard()
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("prefs.ini")));
    KavrelSettingsModel model(defaults, [] {});
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new KavrelSettingsView(model, [] {}, &window);
    layout->addWidget(view);
    window.resize(600, 560);
    window.show();
    // Waits for the window to be active, so that setFocus really hands the keyboard to the option.
    QVERIFY(QTest::qWaitForWindowActive(&window, BusyMachine::stepLimitMs));
    view->themeOptions().at(1)->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), view->themeOptions().at(1));
    delete view;
    // After the page is deleted, no widget has the focus, rather than a pointer to a destroyed
    // one.
    QCOMPARE(QApplication::focusWidget(), nullptr);
}

// Escape and Ctrl+W close the page; W alone does not.
void tst_KavrelScreens::settingsClosesFromTheKeyboard_data()
{
    QTest::addColumn<QKeyCombination>("keys");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Escape") << QKeyCombination(Qt::Key_Escape) << true;
    QTest::newRow("Ctrl+W") << QKeyCombination(Qt::ControlModifier, Qt::Key_W) << true;
    QTest::newRow("W alone") << QKeyCombination(Qt::Key_W) << false;
}

void tst_KavrelScreens::settingsClosesFromTheKeyboard()
{
    QFETCH(QKeyCombination, keys);
    QFETCH(bool, closes);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("prefs.ini")));
    KavrelSettingsModel model(defaults, [] {});
    KavrelSettingsView view(model, [] {});
    view.resize(600, 560);
    view.show();
    QVERIFY(QTest::qWaitForWindowActive(&view, BusyMachine::stepLimitMs));
    // Wherever the keyboard is in it.
    view.miniWindowSwitch()->setFocus(Qt::TabFocusReason);
    // The key goes to the window, not to the focused switch, so closing works from wherever the
    // keyboard is. The switch still has focus, which lets the last check show that no key toggled
    // it.
    QTest::keyClick(view.windowHandle(), keys.key(), keys.keyboardModifiers());
    QCOMPARE(view.isVisible(), !closes);
    // The stored mini window setting stays at its default of true (the second argument), so none
    // of the keys changed the focused switch.
    QCOMPARE(defaults.boolValue(QString::fromLatin1(KavrelSettingsModel::miniWindowEnabledKey), true), true);
}

void tst_KavrelScreens::profileShowsPlanAndOpensBilling()
{
    Screens screens;
    // A free plan shows the web-billing action and the beta note.
    screens.billing->failNext(FakeBillingBackend::summaryPath,
                              FakeResponse::json(200, summaryJson(QStringLiteral("Free"), QStringLiteral("free"),
                                                                  QStringLiteral("active"), 60, 45, false)));
    auto view = screens.makeProfile();
    view->resize(900, 1400);
    view->show();
    QVERIFY(child<QWidget>(view.get(), QStringLiteral("statusStrip")));
    // The refresh button stays disabled while the first pass is running and is enabled once it
    // ends.
    QVERIFY(!view->refreshButton()->isEnabled());
    QVERIFY(waitForPass(*view));
    QVERIFY(view->refreshButton()->isEnabled());

    QVERIFY(child<QWidget>(view.get(), QStringLiteral("betaNote")));
    auto *action = child<KavrelCapsuleButton>(view.get(), QStringLiteral("billingActionButton"));
    QVERIFY(action);
    QCOMPARE(action->text(), QStringLiteral("Update"));
    QTest::mouseClick(action, Qt::LeftButton);
    // The action opens the billing URL through the recorded callback, exactly once.
    QCOMPARE(screens.openedUrls, QList<QUrl>{KavrelBillingDisplay::billingURL()});
    // Switching the appearance recolours the texts at once.
    auto *title = view->findChild<QLabel *>();
    QVERIFY(title);
    view->setPalette(KavrelAppearanceController::palette(KavrelColorScheme::light));
    const QColor light = title->palette().color(QPalette::WindowText);
    view->setPalette(KavrelAppearanceController::palette(KavrelColorScheme::dark));
    // After the dark palette is set, the label's text colour is the dark variant of the profile
    // theme's primary text and differs from the light one.
    QCOMPARE(title->palette().color(QPalette::WindowText), KavrelProfileTheme::primaryText.resolve(KavrelColorScheme::dark));
    QVERIFY(light != title->palette().color(QPalette::WindowText));

    auto *usage = view->findChild<KavrelBillingUsageCard *>();
    QVERIFY(usage);
    // With 45 of 60 minutes used, the usage bar's fill must be wider than 10 px.
    QVERIFY(usage->barFillWidth() > 10);

    // The paid plan on the next refresh shows neither.
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    QVERIFY(waitForPass(*view));
    QVERIFY(!child<QWidget>(view.get(), QStringLiteral("betaNote")));
    QVERIFY(!child<QWidget>(view.get(), QStringLiteral("billingActionButton")));

    // Signing out from the footer.
    QTest::mouseClick(view->signOutButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !screens.store->isAuthenticated(); }, BusyMachine::stepLimitMs));
    // Signing out does not rebuild the page by itself here; refresh redraws it in its signed-out
    // form.
    view->refresh();
    QVERIFY(child<QWidget>(view.get(), QStringLiteral("noAccountText")));
}

void tst_KavrelScreens::profileBillingFailureAndRetry()
{
    Screens screens;
    // A 503 problem with no detail text is staged for the first summary request only.
    screens.billing->failNext(FakeBillingBackend::summaryPath,
                              FakeBillingBackend::problem(503, QStringLiteral("Service Unavailable"), std::nullopt));
    auto view = screens.makeProfile();
    view->resize(900, 1200);
    view->show();
    QVERIFY(waitForPass(*view));
    QVERIFY(child<QWidget>(view.get(), QStringLiteral("inlineErrorCard")));
    auto *retry = child<KavrelCapsuleButton>(view.get(), QStringLiteral("inlineErrorAction"));
    QVERIFY(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    // The retry gets the backend's regular summary, which replaces the error card with the
    // summary.
    QVERIFY(waitForPass(*view));
    QVERIFY(child<QWidget>(view.get(), QStringLiteral("billingSummary")));
    QVERIFY(!child<QWidget>(view.get(), QStringLiteral("inlineErrorCard")));
    // Two requests in total: the failed first one and the retry.
    QCOMPARE(screens.backend.requestCount(summaryPath), 2);

    // Leaving the screen mid-pass ends the pass and writes nothing.
    screens.billing->failNext(FakeBillingBackend::summaryPath,
                              FakeBillingBackend::problem(500, QStringLiteral("Broken"), std::nullopt).withDelay(200));
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    QVERIFY(view->model()->isRefreshingProfile());
    view->hide();
    QVERIFY(!view->model()->isRefreshingProfile());
    // Waiting 300 ms, longer than the 200 ms delay, gives the reply time to arrive; no error
    // message is recorded from it.
    QTest::qWait(300);
    QVERIFY(!view->model()->billingRefreshErrorMessage());
}

void tst_KavrelScreens::avatarsLoadOnlyOverHttp()
{
    {
        Screens screens;
        const QString url = screens.backend.baseUrl().resolved(QUrl(avatarPath)).toString();
        AuthSession session = *screens.store->session();
        // Spaces around the URL are ignored: the picture still loads, and with exactly one
        // request.
        session.user.avatarURL = QStringLiteral("  ") + url + QStringLiteral(" ");
        screens.store->setSession(session);
        auto shell = screens.makeShell();
        shell->show();
        QVERIFY(QTest::qWaitFor([&] { return shell->sidebar()->avatar()->showsPicture(); }, BusyMachine::stepLimitMs));
        QCOMPARE(screens.backend.requestCount(avatarPath), 1);
    }
    {
        Screens screens;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("avatar.png"));
        QImage(16, 16, QImage::Format_RGB32).save(file);
        AuthSession session = *screens.store->session();
        // A file URL gives neither a picture nor a kept avatar URL, so only web URLs are loaded.
        session.user.avatarURL = QUrl::fromLocalFile(file).toString();
        screens.store->setSession(session);
        auto shell = screens.makeShell();
        shell->show();
        // A short wait gives a load, if one started, time to show before the absence is checked.
        QTest::qWait(50);
        QVERIFY(!shell->sidebar()->avatar()->showsPicture());
        QVERIFY(!shell->sidebar()->avatar()->avatarURL());
    }
    {
        // More than the cap: the initials stay.
        Screens screens;
        // The body is 1024 bytes over the loader's cap, served with an image content type.
        screens.backend.route("GET", QStringLiteral("/huge.png"),
                              FakeResponse::text(200, QByteArray(KavrelAvatarLoader::maximumImageBytes + 1024, 'x'), "image/png"));
        // QCoro::waitFor runs the load to completion; an empty result means the oversized picture
        // was refused.
        auto image = QCoro::waitFor(screens.avatars.load(screens.backend.baseUrl().resolved(QUrl(QStringLiteral("/huge.png")))));
        QVERIFY(!image);
    }
}

void tst_KavrelScreens::shellScreenshots()
{
    for (const Screenshots::Variant &variant : Screenshots::variants()) {
        Screens screens;
        // The update is announced so that the screenshot includes the sidebar's update button.
        QVERIFY(screens.announceUpdate());
        KavrelLocalizationStore::shared().setLanguage(variant.language);
        auto shell = screens.makeShell();
        Screenshots::apply(shell.get(), variant);
        // resizeWindow is given the 1080 × 820 window size; the profile section is then shown, and
        // the screenshot waits for its billing pass.
        ScreenFitCheck::resizeWindow(shell.get(), QSize(1080, 820));
        shell->show();
        shell->model()->selectSection(KavrelAppSection::profile);
        auto *profile = qobject_cast<KavrelProfileView *>(shell->currentSection());
        QVERIFY(profile);
        QVERIFY(waitForPass(*profile));
        QVERIFY(!Screenshots::write(shell.get(), QStringLiteral("screens-shell-sidebar-open"), variant).isEmpty());

        // Under a 240 px panel on a 1280 × 720 screen: the free area is 480 high, title bar
        // included, and the window's minimum yields to it as the program's screen fit has it.
        const QSize least = shell->minimumSize();
        // The minimum is dropped to 1 × 1 so the resize is not clamped, then put back afterwards,
        // so the next screenshots use the usual size.
        shell->setMinimumSize(1, 1);
        shell->resize(1242, 480 - KavrelScreenFit::assumedTitleBarHeight);
        QVERIFY(!Screenshots::write(shell.get(), QStringLiteral("screens-shell-short"), variant).isEmpty());
        shell->setMinimumSize(least);
        ScreenFitCheck::resizeWindow(shell.get(), QSize(1080, 820));

        // Toggling through the model and finishing the animation gives the hidden-sidebar layout
        // right away.
        shell->model()->toggleSidebarVisibility();
        shell->finishAnimation();
        QVERIFY(!Screenshots::write(shell.get(), QStringLiteral("screens-shell-sidebar-hidden"), variant).isEmpty());
    }
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
}

void tst_KavrelScreens::settingsScreenshots()
{
    for (const Screenshots::Variant &variant : Screenshots::variants()) {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("prefs.ini")));
        KavrelLocalizationStore::shared().setLanguage(variant.language);
        KavrelSettingsModel model(defaults, [] {});
        // Dark variants use the dark mode and every other scheme uses light, so the stored mode
        // matches the screenshot's colours.
        model.setAppearanceMode(variant.scheme == KavrelColorScheme::dark ? KavrelAppearanceMode::dark : KavrelAppearanceMode::light);
        KavrelSettingsView view(model, [] {});
        Screenshots::apply(&view, variant);
        view.resize(view.sizeHint());
        view.show();
        QVERIFY(!Screenshots::write(&view, QStringLiteral("screens-settings"), variant).isEmpty());
        // A screen reader hears which theme is chosen, and choosing one by its action chooses it.
        const QList<KavrelThemeOptionButton *> themes = view.findChildren<KavrelThemeOptionButton *>();
        QCOMPARE(themes.size(), 3);
        for (KavrelThemeOptionButton *theme : themes) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(theme);
            QCOMPARE(accessible->role(), QAccessible::RadioButton);
            QVERIFY(accessible->state().checkable);
            QCOMPARE(accessible->state().checked, theme->mode() == model.appearanceMode());
        }
        KavrelThemeOptionButton *system = themes.constFirst();
        QCOMPARE(system->mode(), KavrelAppearanceMode::system);
        // The accessible toggle action selects System in the model, and the option then reports
        // itself as checked.
        QAccessible::queryAccessibleInterface(system)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(model.appearanceMode(), KavrelAppearanceMode::system);
        QVERIFY(QAccessible::queryAccessibleInterface(system)->state().checked);
        // Chosen again, it stays chosen.
        QAccessible::queryAccessibleInterface(system)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(system->isChecked());
    }
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
}

void tst_KavrelScreens::profileScreenshots()
{
    struct Case
    {
        QString name;
        std::optional<FakeResponse> reply;
    };
    // paid: 212 of 600 minutes used, cancelling at period end. free: all 60 minutes used, so the
    // limit is reached. billing-failed: a 503 with a detail message.
    const QList<Case> cases = {
        {QStringLiteral("paid"), FakeResponse::json(200, summaryJson(QStringLiteral("Pro"), QStringLiteral("pro-monthly"),
                                                                     QStringLiteral("active"), 600, 212, true))},
        {QStringLiteral("free"), FakeResponse::json(200, summaryJson(QStringLiteral("Free"), QStringLiteral("free"),
                                                                     QStringLiteral("active"), 60, 60, false))},
        {QStringLiteral("billing-failed"),
         FakeBillingBackend::problem(503, QStringLiteral("Service Unavailable"), QStringLiteral("The billing service is down."))},
    };
    for (const Case &item : cases) {
        for (const Screenshots::Variant &variant : Screenshots::variants()) {
            Screens screens;
            KavrelLocalizationStore::shared().setLanguage(variant.language);
            // Each case has its reply set, so dereferencing the optional is safe; it is staged for
            // the view's first summary request.
            screens.billing->failNext(FakeBillingBackend::summaryPath, *item.reply);
            auto view = screens.makeProfile();
            Screenshots::apply(view.get(), variant);
            // As wide as the section is in the narrowest shell with the sidebar open.
            ScreenFitCheck::resizeWindow(view.get(), QSize(622, item.name == QLatin1String("billing-failed") ? 900 : 1480));
            view->show();
            QVERIFY(waitForPass(*view));
            QVERIFY(!Screenshots::write(view.get(), QStringLiteral("screens-profile-") + item.name, variant).isEmpty());
        }
    }
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
}

// QTEST_MAIN builds the application object these widget tests need and runs every private slot in
// declaration order, with each _data slot feeding its test. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_KavrelScreens)
#include "tst_KavrelScreens.moc"

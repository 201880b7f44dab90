/*
 * Puts the program in the system tray. The icon and tooltip follow the session and background-only
 * mode. The context menu is rebuilt from the session, the auth store and the user defaults each
 * time it is about to show. Its actions start or stop listening, choose a microphone, open the
 * main or settings window through the presentation store, check for updates or quit. An update
 * check is shown in one reused message box, first as under way and then with its answer. show()
 * wires meeting detection and shows the icon, and returns false where the desktop has no tray.
 */
#include "app/widgets/KavrelTrayItem.h"

#include "accounts/AuthSessionStore.h"
#include "session/KavrelListeningStarter.h"
#include "localization/KavrelLocalizationStore.h"
#include "app/KavrelNotifications.h"
#include "session/KavrelSessionSurface.h"
#include "services/KavrelUpdateController.h"
#include "app/widgets/KavrelMenuBarIcon.h"
#include "app/widgets/KavrelPresentationStore.h"
#include "kit/widgets/KavrelScreenFit.h"
#include "kit/widgets/KavrelSymbols.h"
#include "kit/widgets/KavrelWindowFront.h"
#include "base/KavrelDiagnostics.h"
#include "platform/ApplicationInfo.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>
#include <utility>

// Quitting defaults to ending the application's event loop; m_quit is tested before each use.
KavrelTrayItem::KavrelTrayItem(KavrelSessionSurface &session, AuthSessionStore &authStore,
                               KavrelPresentationStore &presentation, KavrelListeningStarter &starter,
                               UserDefaults &defaults, KavrelUpdateController &updates, OpenWindow openWindow,
                               QObject *parent)
    : QObject(parent), m_session(session), m_authStore(&authStore), m_presentation(&presentation), m_starter(starter),
      m_defaults(defaults), m_updates(updates), m_openWindow(std::move(openWindow)),
      m_quit([] { QCoreApplication::quit(); }), m_menu(std::make_unique<QMenu>())
{
    m_trayIcon.setContextMenu(m_menu.get());
    // Rebuilding on aboutToShow means every opening reflects the current session, sign-in and
    // microphone state.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &KavrelTrayItem::rebuildMenu);
    connect(&m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A plain click opens the menu too, as a menu-bar item does.
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
    // Session changes and background-only changes both reach refreshIcon, which skips work when
    // nothing it shows has changed.
    connect(&m_session, &KavrelSessionSurface::changed, this, &KavrelTrayItem::refreshIcon);
    connect(&presentation, &KavrelPresentationStore::isBackgroundOnlyChanged, this, &KavrelTrayItem::refreshIcon);
    // The program is on its way out: nothing is left to choose from the tray.
    connect(&presentation, &KavrelPresentationStore::quittingStarted, this, [this] {
        // Both the open menu and the icon are hidden at once, so no action can be chosen while
        // quitting.
        m_menu->hide();
        m_trayIcon.hide();
    });
    // A posted openMainWindow notification takes the same path as the "Show" menu item.
    connect(&KavrelNotifications::defaultCenter(), &KavrelNotifications::posted, this, [this](const QString &name) {
        if (name == KavrelNotifications::openMainWindow)
            restoreThenOpen(QStringLiteral("kavrel-main"));
    });
    // A check the user starts first shows a box with Cancel; when it finishes, the same box gets
    // the answer.
    connect(&m_updates.updaterController(), &KavrelUpdater::userCheckStarted, this, &KavrelTrayItem::showUpdateCheckUnderWay);
    connect(&m_updates.updaterController(), &KavrelUpdater::userCheckFinished, this, &KavrelTrayItem::showUpdateCheck);
    // The icon and menu are built once up front, so both exist before the first signal or opening.
    refreshIcon();
    rebuildMenu();
}

KavrelTrayItem::~KavrelTrayItem()
{
    // The message box has no parent, so the tray item deletes one that is still open.
    delete m_updateBox.data();
}

bool KavrelTrayItem::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool KavrelTrayItem::show()
{
    // Meeting detection is wired before the tray test, so it runs even where the desktop shows no
    // tray.
    m_meetingDetection.wire(KavrelMeetingDetectionWiring::promptStart(m_starter, m_presentation, m_openWindow), m_presentation);
    if (!isAvailable()) {
        qCWarning(KavrelDiagnostics::app()) << "the desktop shows no system tray; the program keeps its windows instead";
        return false;
    }
    m_trayIcon.show();
    return true;
}

KavrelMenuBarState KavrelTrayItem::state() const
{
    KavrelMenuBarState state;
    // Without an auth store, the state counts as neither restoring nor signed in.
    state.isRestoringSession = m_authStore && m_authStore->isRestoringSession();
    state.isAuthenticated = m_authStore && m_authStore->isAuthenticated();
    // A missing onboarding key reads as version 0.
    state.permissionsOnboardingVersion = m_defaults.integerValue(QString::fromLatin1(KavrelMenuBarState::onboardingVersionKey), 0);
    state.hasActiveSession = m_session.hasActiveSession();
    state.status = m_session.status();
    state.isBusy = m_session.isBusy();
    state.isMicrophoneBusy = m_session.isMicrophoneBusy();
    return state;
}

QString KavrelTrayItem::toolTip() const
{
    return m_session.hasActiveSession() ? localized(QStringLiteral("Listening")) : ApplicationInfo::displayName();
}

void KavrelTrayItem::refreshIcon()
{
    const bool active = m_session.hasActiveSession();
    const bool showsStatus = !(m_presentation && m_presentation->isBackgroundOnly());
    // The icon is regenerated only the first time or when the active or status flag flips. A
    // stream of session changes with the same two flags sets it just once.
    if (!m_iconSet || active != m_iconActive || showsStatus != m_iconShowsStatus) {
        m_iconActive = active;
        m_iconShowsStatus = showsStatus;
        m_iconSet = true;
        m_trayIcon.setIcon(KavrelMenuBarIcon::icon(active, showsStatus));
    }
    const QString tip = toolTip();
    // The tooltip is set only when its text differs.
    if (m_trayIcon.toolTip() != tip)
        m_trayIcon.setToolTip(tip);
}

void KavrelTrayItem::rebuildMenu()
{
    QMenu &menu = *m_menu;
    menu.clear();
    const KavrelMenuBarState current = state();
    const QColor iconColor = menu.palette().color(QPalette::WindowText);

    // The toggle's title and whether it is enabled both come from the menu-bar state, so they
    // match the tray's rules.
    QAction *toggle = menu.addAction(localized(current.toggleTitleKey()), this, &KavrelTrayItem::toggleListening);
    toggle->setEnabled(current.isToggleEnabled());
    menu.addAction(localized(QStringLiteral("Show КАВРЕЛ")), this, &KavrelTrayItem::openKavrelWindow);
    menu.addSeparator();
    // A disabled line that only shows the session status.
    menu.addAction(localized(current.statusTitleKey()))->setEnabled(false);

    QMenu *microphones = menu.addMenu(localized(QStringLiteral("Select microphone")));
    // Disabling the submenu turns off its refresh and device entries together.
    microphones->setEnabled(current.isMicrophoneMenuEnabled());
    microphones->addAction(localized(QStringLiteral("Refresh microphones")), this, [this] { m_session.refreshAvailableMicrophones(); });
    microphones->addSeparator();
    const QList<MicrophoneInputDevice> devices = m_session.availableMicrophones();
    // The placeholder stands alone; the loop below then adds nothing.
    if (devices.isEmpty()) {
        microphones->addAction(localized(QStringLiteral("No microphone devices available")))->setEnabled(false);
    }
    const QString selected = m_session.selectedMicrophoneID();
    for (const MicrophoneInputDevice &device : devices) {
        const bool isSelected = device.id == selected;
        const QString id = device.id;
        // As in the mini control, the selected device gets a checkmark and is disabled.
        QAction *item = microphones->addAction(KavrelSymbols::icon(isSelected ? QStringLiteral("checkmark") : QStringLiteral("mic"), iconColor),
                                               device.name, this, [this, id] { m_session.selectMicrophone(id); });
        item->setData(id);
        item->setEnabled(!isSelected);
    }

    menu.addAction(localized(QStringLiteral("Settings...")), this, &KavrelTrayItem::openSettingsWindow);
    menu.addAction(localized(QStringLiteral("Check for Updates...")), this, [this] { m_updates.updaterController().checkForUpdates(); });
    menu.addSeparator();
    menu.addAction(localized(QStringLiteral("Quit КАВРЕЛ completely")), this, [this] {
        if (m_quit)
            m_quit();
    });
}

void KavrelTrayItem::toggleListening()
{
    // An active session is stopped at once; otherwise listening starts only after the sign-in
    // refresh.
    if (m_session.hasActiveSession()) {
        m_session.stopActiveSession();
        return;
    }
    // The start outlives the menu; its ending reaches only the long-lived presentation store.
    QPointer<KavrelPresentationStore> presentation = m_presentation;
    OpenWindow openWindow = m_openWindow;
    // The callback may run after this tray item is gone, so it captures the guarded store and a
    // copy of openWindow rather than this.
    m_starter.startListeningAfterAuthRefresh([presentation, openWindow] {
        if (presentation)
            presentation->restoreApplicationOpening(openWindow, QStringLiteral("kavrel-main"));
    });
}

void KavrelTrayItem::openKavrelWindow()
{
    restoreThenOpen(QStringLiteral("kavrel-main"));
}

void KavrelTrayItem::openSettingsWindow()
{
    restoreThenOpen(QStringLiteral("kavrel-settings"));
}

void KavrelTrayItem::restoreThenOpen(const QString &identifier)
{
    // Without a presentation store nothing opens.
    if (m_presentation)
        m_presentation->restoreApplicationOpening(m_openWindow, identifier);
}

void KavrelTrayItem::showUpdateCheckUnderWay()
{
    // The flag marks that the next finished check answers a box the user is waiting on.
    m_updateAnswerAwaited = true;
    presentUpdateBox(false, localized(QStringLiteral("Check for Updates")), localized(QStringLiteral("Checking for updates...")), true);
}

// std::exchange clears the flag as it reads it. An awaited answer whose box the user has closed is
// dropped. An answer not awaited is always shown, opening a new box if needed.
void KavrelTrayItem::showUpdateCheck(const KavrelUserUpdateCheck &result)
{
    // A box put away while the check ran: the user no longer waits for its answer.
    if (std::exchange(m_updateAnswerAwaited, false) && !m_updateBox)
        return;
    const QString title = localized(result.titleKey());
    // The message key is formatted with its localized argument in the %@ place.
    const QString message = KavrelLocalizationStore::shared().localizedFormat(result.messageKey(), QStringList{KavrelLocalizationStore::shared().localizedMessage(result.messageArgument())});
    // Only a failed check gets a warning icon.
    presentUpdateBox(result.outcome == KavrelUserUpdateCheck::Outcome::failed, title, message, false);
}

void KavrelTrayItem::presentUpdateBox(bool warning, const QString &title, const QString &message, bool underWay)
{
    // The signal carries every title and message, including the under-way one.
    Q_EMIT updateCheckShown(title, message);
    // An answer that comes to a box already open does not take the keyboard from where the
    // user went meanwhile; the user's own request does.
    const KavrelWindowFront::Focus focus = underWay || !m_updateBox ? KavrelWindowFront::Focus::take
                                                                     : KavrelWindowFront::Focus::leave;
    // The box is created once and reused. WA_DeleteOnClose destroys it on closing, so the next
    // check builds a new one.
    if (!m_updateBox) {
        m_updateBox = new QMessageBox;
        m_updateBox->setAttribute(Qt::WA_DeleteOnClose);
        m_updateBox->setTextFormat(Qt::PlainText);
        // The box sizes itself by its text, short while the check runs: its row of buttons,
        // which spans it, holds it as wide as the longest title it may take needs.
        int titleWidth = 0;
        // The widest of the three possible titles sets the minimum width, so the box keeps its
        // size when the title changes.
        for (const char *key : {"Check for Updates", "Update available", "Update check failed"})
            titleWidth = std::max(titleWidth, KavrelScreenFit::titleBarWidth(localized(QString::fromLatin1(key))));
        // If the box has no button row, no minimum width is set.
        if (auto *buttons = m_updateBox->findChild<QDialogButtonBox *>())
            buttons->setMinimumWidth(titleWidth);
    }
    m_updateBox->setIcon(warning ? QMessageBox::Warning : QMessageBox::Information);
    m_updateBox->setWindowTitle(title);
    m_updateBox->setText(message);
    // While the check runs the box can only be put away; the answer is taken note of.
    m_updateBox->setStandardButtons(underWay ? QMessageBox::Cancel : QMessageBox::Ok);
    // Uses the focus chosen above: the user's own request, or a new box, takes the keyboard.
    KavrelWindowFront::bringForward(m_updateBox, focus);
}

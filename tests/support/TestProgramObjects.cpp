/*
 * Builds the program's long-lived objects for a test, against a fake backend, and hands them to
 * KavrelApp as its Dependencies. The constructor creates them in dependency order: the backend
 * runs before the sign-in service reads its address, the session store wraps that service, and the
 * listening starter wraps the store and the session. dependencies() only copies pointers out, so
 * these objects stay owned here.
 */
#include "support/TestProgramObjects.h"

#include "kit/widgets/KavrelAccessibleFactory.h"
#include "kit/widgets/KavrelDialogsOnScreen.h"
#include "platform/PulseAudioContext.h"
#include "support/TestAuth.h"

// With no window-list source given, the windows member answers every request with an empty
// optional snapshot.
TestProgramObjects::TestProgramObjects(bool signedIn, std::function<bool()> trayAvailability,
                                       KavrelMiniWindowCoordinator::WindowListSource windowList)
    : windows(windowList ? std::move(windowList) : [] { return std::optional<X11WindowListSnapshot>(); })
{
    // Before any window, as main() does.
    KavrelAccessibleFactory::install();
    KavrelDialogsOnScreen::install();
    // The backend must be listening before baseUrl() is read for the sign-in service.
    backend.start();
    // Signed out means the service starts with no session at all.
    authService = TestAuth::signedInService(backend.baseUrl(), signedIn ? std::optional(TestAuth::defaultSession()) : std::nullopt);
    authStore = std::make_unique<AuthSessionStore>(authService.get());
    defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("prefs.ini")));
    presentation = std::make_unique<KavrelPresentationStore>(windows, std::move(trayAvailability));
    starter = std::make_unique<KavrelListeningStarter>(authStore.get(), &session);
    updates = std::make_unique<KavrelUpdateController>(
        [](QObject *parent) { return new KavrelUpdater(std::nullopt, QStringLiteral("1.0"), parent); });
}

KavrelApp::Dependencies TestProgramObjects::dependencies()
{
    KavrelApp::Dependencies dependencies;
    dependencies.defaults = defaults.get();
    dependencies.authService = authService.get();
    // Every pointer stays owned by this object, so it must outlive whatever holds the returned
    // Dependencies.
    dependencies.authStore = authStore.get();
    dependencies.session = &session;
    dependencies.starter = starter.get();
    dependencies.presentation = presentation.get();
    dependencies.miniWindows = &windows;
    dependencies.updates = updates.get();
    dependencies.audioServer = PulseAudioContext::shared();
    return dependencies;
}

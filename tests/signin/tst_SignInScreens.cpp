/*
 * Drives the sign-in and permission onboarding screens against a local fake HTTP backend, checking
 * what they show and writing screenshots of every step. Each test function gets a fresh
 * FakeBackend, FakeAuthBackend, AuthService and AuthSessionStore from init(), and cleanup() tears
 * them down again. The screens are built over that store, so a flow started through a view's
 * controller makes real requests to the fake backend. The tests then poll with
 * FakeBackend::waitUntil until the flow reaches the expected step. Onboarding tests swap the
 * backend for a ScriptedAuthorization whose counters and gate the test reads and opens.
 */
#include "accounts/AuthService.h"
#include "accounts/AuthSessionStore.h"
#include "localization/KavrelLocalizationStore.h"
#include "app/widgets/KavrelAppearanceController.h"
#include "kit/widgets/KavrelCrossFade.h"
#include "kit/widgets/KavrelFocusHold.h"
#include "kit/widgets/KavrelSymbols.h"
#include "signin/AppPermissionsController.h"
#include "signin/EmailAuthFlowController.h"
#include "signin/ScriptedMicrophoneAuthorization.h"
#include "signin/widgets/AuthInputFrame.h"
#include "signin/widgets/AuthMessageStrip.h"
#include "signin/widgets/AuthPasswordInput.h"
#include "signin/widgets/AuthTextInput.h"
#include "signin/widgets/AuthenticationLoadingView.h"
#include "signin/widgets/AuthenticationView.h"
#include "signin/widgets/PermissionAccessCard.h"
#include "signin/widgets/PermissionActionButton.h"
#include "signin/widgets/PermissionsOnboardingView.h"
#include "signin/widgets/SetupProgressBadge.h"
#include "signin/widgets/SetupReadinessMeter.h"
#include "signin/widgets/SetupStatusBadge.h"
#include "kit/widgets/KavrelIconButton.h"
#include "session/SignedInAccountFollower.h"
#include "support/FakeAuthBackend.h"
#include "support/FakeBackend.h"
#include "support/ScreenFitCheck.h"
#include "support/Screenshots.h"
#include "support/TaskResult.h"
#include "support/TestAuth.h"

#include <QBuffer>
#include <QCheckBox>
#include <QApplication>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

using Kind = EmailAuthFlow::Kind;

// A picture that looks like an authenticator's QR code, as a data URL.
QString qrLikeDataURL()
{
    // A 29 by 29 grid on white. Three 7 by 7 corner squares mimic QR finder patterns, and the rest
    // gets a pseudo-random dark pattern, so the image can be rebuilt identically on every run.
    QImage code(29, 29, QImage::Format_RGB32);
    code.fill(Qt::white);
    for (int y = 0; y < 29; ++y) {
        for (int x = 0; x < 29; ++x) {
            // The corner squares cover x and y in 0..6 or 22..28. Taking the coordinate modulo 22
            // maps both ranges onto 0..6, so one test serves every corner.
            const bool finder = (x < 7 && y < 7) || (x > 21 && y < 7) || (x < 7 && y > 21);
            // Inside a corner square, the outer ring (0 or 6) and the 3 by 3 center (2..4) are
            // dark, leaving a white ring between them. For example, (23, 1) maps to (1, 1) and
            // stays white.
            const bool finderDark = finder && (x % 22 == 0 || x % 22 == 6 || y % 22 == 0 || y % 22 == 6
                                               || ((x % 22) >= 2 && (x % 22) <= 4 && (y % 22) >= 2 && (y % 22) <= 4));
            // Outside the corners, a pixel is dark when the hash modulo 5 is 0 or 1. For example,
            // (8, 0) gives 56 % 5 = 1 and is dark, while (10, 3) gives 139 % 5 = 4 and stays
            // white.
            const bool data = !finder && ((x * 7 + y * 13 + x * y) % 5 < 2);
            if (finderDark || data)
                code.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    // The image is encoded as PNG into memory through a QBuffer, then base64-encoded behind the
    // data URL prefix that the TOTP setup reply carries.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    code.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Polls through FakeBackend::waitUntil and records a test failure when it reports false.
void waitFor(const std::function<bool()> &predicate)
{
    QVERIFY(FakeBackend::waitUntil(predicate));
}

// Looks a child up by object name anywhere below the parent. When none matches, it logs the name
// and returns null.
template<typename T>
T *child(QWidget *parent, const QString &name)
{
    T *found = parent->findChild<T *>(name);
    if (!found)
        qWarning() << "no child named" << name;
    return found;
}

} // namespace

// Each private slot is a test function. Qt Test calls init() before each one and cleanup() after
// it, and calls the _data functions to feed the rows of their namesakes.
class tst_SignInScreens : public QObject
{
    Q_OBJECT

private:
    // Created in init() and reset in cleanup(). The backend serves HTTP, and m_auth adds the auth
    // routes and accounts to it.
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<FakeAuthBackend> m_auth;
    // m_store is built over m_service, and both outlive every view a test creates, because views
    // take the raw store pointer.
    std::unique_ptr<AuthService> m_service;
    std::unique_ptr<AuthSessionStore> m_store;

    // Applies the variant's appearance, sizes the window, shows it, and then runs pending events,
    // so layout and paint happen before a screenshot is taken.
    static void prepare(QWidget *screen, const Screenshots::Variant &variant, QSize size)
    {
        Screenshots::apply(screen, variant);
        ScreenFitCheck::resizeWindow(screen, size);
        screen->show();
        QCoreApplication::processEvents();
    }

    // Every step of the sign-in screen, driven through the controller with real answers.
    void writeSignInSteps(const Screenshots::Variant &variant)
    {
        // The language is set before the view is built, so its texts come out in the variant's
        // language from the start.
        KavrelLocalizationStore::shared().setLanguage(variant.language);
        AuthenticationView view(m_store.get());
        prepare(&view, variant, QSize(1000, 780));
        EmailAuthFlowController *flow = view.flow();

        // An address without a top-level domain, submitted by clicking the button, so the first
        // screenshot shows the screen after that attempt.
        flow->setEmail(QStringLiteral("ada@example"));
        flow->setPassword(QStringLiteral("secret"));
        QTest::mouseClick(child<QAbstractButton>(&view, QStringLiteral("Sign in with email")), Qt::LeftButton);
        Screenshots::write(&view, QStringLiteral("signin"), variant);

        // From the login form, the switch goes to registration, the mode that stepControls reaches
        // with "Create account".
        flow->switchEmailMode();
        flow->setName(QStringLiteral("Ada Lovelace"));
        // Every variant registers within the same test function and the same fake backend. The
        // suffix gives each one a new address.
        flow->setEmail(QStringLiteral("ada-%1@example.com").arg(variant.suffix));
        // The address selected, as for a copy or a correction.
        const QList<QLineEdit *> fields = view.findChildren<QLineEdit *>();
        // The e-mail field is told apart from the other line edits by the '@' in its text.
        const auto email = std::find_if(fields.begin(), fields.end(), [](QLineEdit *f) { return f->text().contains(u'@'); });
        QVERIFY(email != fields.end());
        (*email)->selectAll();
        Screenshots::write(&view, QStringLiteral("signin-register"), variant);

        flow->startRegistration();
        // The registration request is asynchronous. The flow changes kind only when the backend's
        // reply arrives.
        waitFor([&] { return flow->emailFlow().kind == Kind::verifyRegistration; });
        // The code the fake backend expects, so the verification below succeeds.
        flow->setEmailCode(QString::fromLatin1(FakeAuthBackend::emailCode));
        Screenshots::write(&view, QStringLiteral("signin-verify"), variant);

        // The challenge from the previous reply is dereferenced. It is set once the flow is in
        // verifyRegistration.
        flow->verifyRegistrationCode(*flow->emailFlow().challenge);
        waitFor([&] { return flow->emailFlow().kind == Kind::completeRegistration; });
        flow->setPassword(QStringLiteral("Bright7$x"));
        flow->setConfirmPassword(QStringLiteral("Bright7$x"));
        // Asking for TOTP here makes the next step registrationTotp, which calls the TOTP setup
        // route overridden in screenshots().
        flow->setWantsTotpDuringRegistration(true);
        Screenshots::write(&view, QStringLiteral("signin-password"), variant);

        flow->continueRegistration(*flow->emailFlow().verification);
        waitFor([&] { return flow->emailFlow().kind == Kind::registrationTotp; });
        // A partly entered code, so the screenshot shows the field in use.
        flow->setMfaCode(QStringLiteral("480"));
        Screenshots::write(&view, QStringLiteral("signin-authenticator"), variant);

        // A login with a second factor, while its request runs.
        flow->switchEmailMode();
        // Two switches take the flow out of the registration steps and back to a login form, ready
        // for the login below.
        flow->switchEmailMode();
        flow->setEmail(QStringLiteral("grace@example.com"));
        flow->setPassword(QStringLiteral("Bright7$x"));
        flow->loginWithEmail();
        // Grace's account was added in init() with its last flag set, so this login stops at
        // loginMfa for a second factor.
        waitFor([&] { return flow->emailFlow().kind == Kind::loginMfa; });
        // The store is put into its signing-in state by hand, so the screenshot shows the request
        // running. It is reset right after, so later variants start idle.
        m_store->setIsAuthenticating(true);
        m_store->setActiveAuthenticationProvider(AuthenticationProvider::email);
        Screenshots::write(&view, QStringLiteral("signin-second-factor"), variant);
        m_store->setIsAuthenticating(false);
        m_store->setActiveAuthenticationProvider(std::nullopt);
    }

    // Builds the onboarding screen over a scripted microphone authorization with the given status
    // already cached, and writes one screenshot under the given name. The continue callback does
    // nothing.
    void writeOnboarding(const Screenshots::Variant &variant, MicrophoneAuthorization::Status status, const QString &name)
    {
        KavrelLocalizationStore::shared().setLanguage(variant.language);
        auto authorization = std::make_shared<ScriptedAuthorization>();
        authorization->cached = status;
        PermissionsOnboardingView view(std::make_unique<AppPermissionsController>(authorization), [] {});
        prepare(&view, variant, QSize(1180, 800));
        Screenshots::write(&view, name, variant);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once for the whole run, before any init().
        KavrelSymbols::setUsesIconTheme(false);
        KavrelLocalizationStore::shared().installBundleOverride();
    }

    void init()
    {
        // Every test starts in English, since signOutNoticeBesideTheError switches to Russian.
        KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
        m_backend = std::make_unique<FakeBackend>();
        // The backend must be listening before the auth routes and the service's base URL are
        // taken from it.
        QVERIFY(m_backend->start());
        m_auth = std::make_unique<FakeAuthBackend>(m_backend.get());
        // Account used by the login tests: password "Bright7$x", name Grace.
        m_auth->addAccount(QStringLiteral("grace@example.com"), QStringLiteral("Bright7$x"), QStringLiteral("Grace"), true);
        m_service = TestAuth::signedInService(m_backend->baseUrl(), std::nullopt);
        m_store = std::make_unique<AuthSessionStore>(m_service.get());
        // The store's restore task is run to completion, so each test starts from a settled
        // session state.
        runTask(m_store->restored());
    }

    void cleanup()
    {
        // Torn down in reverse order of creation, so nothing is left holding a pointer to an
        // object already destroyed.
        m_store.reset();
        m_service.reset();
        m_auth.reset();
        m_backend.reset();
    }

    void screenshots()
    {
        // This route replaces the TOTP setup reply for this test only. The reply carries a QR-like
        // image, so the authenticator screenshot shows a realistic code.
        m_backend->route("POST", QString::fromLatin1(FakeAuthBackend::totpSetupPath), [](const RecordedRequest &) {
            QJsonObject reply;
            reply.insert(QStringLiteral("setupId"), QStringLiteral("setup-1"));
            reply.insert(QStringLiteral("otpauthUri"), QStringLiteral("otpauth://totp/Kavrel?secret=JBFHX9CSUMMI2IFV"));
            reply.insert(QStringLiteral("secret"), QStringLiteral("JBFHX9CSUMMI2IFV"));
            reply.insert(QStringLiteral("qrCodeDataUrl"), qrLikeDataURL());
            reply.insert(QStringLiteral("expiresIn"), 600);
            // The expiry agrees with expiresIn: now plus 600 seconds.
            reply.insert(QStringLiteral("expiresAt"), FakeAuthBackend::isoDate(QDateTime::currentDateTimeUtc().addSecs(600)));
            return FakeResponse::json(200, reply);
        });
        // For each variant: the loading view, every sign-in step, then onboarding with the
        // microphone denied and then authorized.
        for (const Screenshots::Variant &variant : Screenshots::variants()) {
            KavrelLocalizationStore::shared().setLanguage(variant.language);
            AuthenticationLoadingView loading;
            prepare(&loading, variant, QSize(880, 620));
            Screenshots::write(&loading, QStringLiteral("loading"), variant);
            writeSignInSteps(variant);
            writeOnboarding(variant, MicrophoneAuthorization::Status::denied, QStringLiteral("onboarding"));
            writeOnboarding(variant, MicrophoneAuthorization::Status::authorized, QStringLiteral("onboarding-granted"));
        }
    }

    void cardWidth_data()
    {
        // The expected card widths equal 0.64 of the container in the first two rows (880 × 0.64 =
        // 563.2, 1000 × 0.64 = 640). The capped row expects 660 instead of 768, and the narrow row
        // expects 540 instead of 448.
        QTest::addColumn<qreal>("container");
        QTest::addColumn<qreal>("card");
        QTest::newRow("minimum window") << 880.0 << 563.2;
        QTest::newRow("wider") << 1000.0 << 640.0;
        QTest::newRow("capped") << 1200.0 << 660.0;
        QTest::newRow("narrow") << 700.0 << 540.0;
    }

    void cardWidth()
    {
        QFETCH(qreal, container);
        QFETCH(qreal, card);
        QCOMPARE(AuthenticationView::cardWidth(container), card);
        AuthenticationView view(m_store.get());
        // For example, 700 wide on a screen with room for 880 grows to the 880 minimum, so the
        // card checked below is round(563.2) = 563.
        view.resize(int(container), 760);
        view.show();
        QCoreApplication::processEvents();
        // The screen never gets narrower than 880 (where the screen has the room), so neither
        // does the card get below 563.
        const int screenWidth = view.screen()->availableGeometry().width();
        // On a screen narrower than 880, the minimum only has to fit the screen.
        QVERIFY(screenWidth >= 880 ? view.minimumWidth() == 880 : view.minimumWidth() <= screenWidth);
        QVERIFY(view.width() >= view.minimumWidth());
        // The card in the real layout follows the same formula, applied to the width the window
        // actually got.
        QCOMPARE(view.card()->width(), int(std::lround(AuthenticationView::cardWidth(view.width()))));
    }

    // Which title, switch and buttons each step shows, and that the header never changes.
    void stepControls()
    {
        AuthenticationView view(m_store.get());
        view.resize(1000, 760);
        view.show();
        EmailAuthFlowController *flow = view.flow();
        // On the initial login form only the "Create account" switch exists. The "Have an
        // account?" switch appears in registration mode.
        QVERIFY(child<QAbstractButton>(&view, QStringLiteral("Create account")));
        QVERIFY(!view.findChild<QAbstractButton *>(QStringLiteral("Have an account?")));
        QTest::mouseClick(child<QAbstractButton>(&view, QStringLiteral("Create account")), Qt::LeftButton);
        QCOMPARE(flow->emailFlow().kind, Kind::registerAccount);
        QVERIFY(child<QAbstractButton>(&view, QStringLiteral("Have an account?")));

        QTest::keyClicks(child<AuthTextInput>(&view, QStringLiteral("Name"))->lineEdit(), QStringLiteral("Ada"));
        // Typed key by key into the line edits, so the text reaches the flow the way user input
        // does.
        QTest::keyClicks(child<AuthTextInput>(&view, QStringLiteral("Email"))->lineEdit(), QStringLiteral("ada@exmaple.com"));
        QTest::mouseClick(child<QAbstractButton>(&view, QStringLiteral("Send verification code")), Qt::LeftButton);
        // Sending the code is asynchronous. The step changes only when the fake backend replies.
        waitFor([&] { return flow->emailFlow().kind == Kind::verifyRegistration; });
        // The mode switch is gone; the code step names the address it wrote to.
        QVERIFY(!view.findChild<QAbstractButton *>(QStringLiteral("Have an account?")));
        QVERIFY(!view.findChild<QAbstractButton *>(QStringLiteral("Create account")));
        const QList<AuthMessageStrip *> strips = view.findChildren<AuthMessageStrip *>();
        const bool namesMaskedAddress = std::any_of(strips.begin(), strips.end(), [&](AuthMessageStrip *strip) {
            // Only strips visible within the view count, and the masked address comes from the
            // backend's challenge reply.
            return strip->isVisibleTo(&view) && strip->text().contains(flow->emailFlow().challenge->maskedEmail);
        });
        QVERIFY(namesMaskedAddress);
    }

    void controlsWhileSigningIn_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<bool>("cancelLink");
        // The provider is passed as an int, so the column needs no registered metatype. It is cast
        // back to AuthenticationProvider in the test.
        QTest::newRow("e-mail") << int(AuthenticationProvider::email) << false;
        QTest::newRow("google") << int(AuthenticationProvider::google) << true;
    }

    void controlsWhileSigningIn()
    {
        QFETCH(int, provider);
        QFETCH(bool, cancelLink);
        AuthenticationView view(m_store.get());
        view.resize(1000, 760);
        view.show();
        // The signing-in state is set directly on the store, with no request behind it.
        m_store->setIsAuthenticating(true);
        m_store->setActiveAuthenticationProvider(AuthenticationProvider(provider));
        QVERIFY(!child<QAbstractButton>(&view, QStringLiteral("Sign in with email"))->isEnabled());
        QVERIFY(!child<QAbstractButton>(&view, QStringLiteral("Create account"))->isEnabled());
        // While signing in, the sign-in and mode buttons are disabled, yet the e-mail field stays
        // editable.
        QVERIFY(child<AuthTextInput>(&view, QStringLiteral("Email"))->lineEdit()->isEnabled());
        QVERIFY(child<AuthMessageStrip>(&view, QStringLiteral("progressStrip"))->isVisibleTo(&view));
        auto *cancel = child<QAbstractButton>(&view, QStringLiteral("cancelSignIn"));
        QCOMPARE(cancel->isVisibleTo(&view), cancelLink);
        // With the e-mail provider there is no cancel control, so the checks stop here.
        if (!cancelLink)
            return;
        QVERIFY(cancel->isEnabled());
        // Pressed from the keyboard, it leaves the keyboard on a field, never on a button that
        // would start the sign-in again.
        view.activateWindow();
        // Keyboard focus can only be checked once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&view, BusyMachine::stepLimitMs));
        cancel->setFocus(Qt::TabFocusReason);
        QVERIFY(FakeBackend::waitUntil([&] { return cancel->hasFocus(); }));
        // Space activates the focused button, so the cancel is driven from the keyboard, as the
        // comment above describes.
        QTest::keyClick(cancel, Qt::Key_Space);
        QVERIFY(!m_store->isAuthenticating());
        QVERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        QVERIFY(view.isAncestorOf(QApplication::focusWidget()));
        QVERIFY(child<QAbstractButton>(&view, QStringLiteral("Sign in with email"))->isEnabled());
        auto *error = child<AuthMessageStrip>(&view, QStringLiteral("errorStrip"));
        QVERIFY(error->isVisibleTo(&view));
        // Canceling ends the signing-in state, and the error strip then carries the cancellation
        // message.
        QCOMPARE(error->text(), QStringLiteral("Sign-in was canceled."));
    }

    void signOutNoticeBesideTheError_data()
    {
        // Both rows expect the same outcome. They differ only in whether the notice is set before
        // the view exists or while it is shown.
        QTest::addColumn<bool>("beforeTheScreen");
        QTest::newRow("told before the screen is made") << true;
        QTest::newRow("told while it shows") << false;
    }

    // A sign-out that stopped the listening is told on the sign-in screen beside the error, in
    // the interface language, until someone signs in.
    void signOutNoticeBesideTheError()
    {
        QFETCH(bool, beforeTheScreen);
        // Russian is used to check that the notice is shown in the interface language. init()
        // resets the language for the next test.
        KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::russian);
        const QString notice = QString::fromUtf8(SignedInAccountFollower::listeningStoppedNotice);
        m_store->setErrorMessage(QStringLiteral("Срок входа истёк. Войдите снова, чтобы продолжить."));
        if (beforeTheScreen)
            m_store->setSignOutNotice(notice);
        AuthenticationView view(m_store.get());
        view.resize(1000, 760);
        view.show();
        auto *strip = child<AuthMessageStrip>(&view, QStringLiteral("noticeStrip"));
        QCOMPARE(strip->isVisibleTo(&view), beforeTheScreen);
        if (!beforeTheScreen)
            m_store->setSignOutNotice(notice);
        QVERIFY(strip->isVisibleTo(&view));
        // The text is printed on failure, to show which language came out.
        QVERIFY2(strip->text().startsWith(QStringLiteral("Прослушивание остановлено")), qPrintable(strip->text()));
        QVERIFY(child<AuthMessageStrip>(&view, QStringLiteral("errorStrip"))->isVisibleTo(&view));

        // A new session clears the notice, and the strip hides with it.
        m_store->setSession(TestAuth::defaultSession());
        QVERIFY(!m_store->signOutNotice());
        QVERIFY(!strip->isVisibleTo(&view));
        KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
    }

    // The card's shadow reaches below it, past what Qt repaints when the card changes height:
    // after each change the screen as shown, not a fresh render, must hold no trace of the
    // shadow's earlier place.
    void cardShadowFollowsTheCardsHeight()
    {
        AuthenticationView view(m_store.get());
        view.resize(1000, 760);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, BusyMachine::stepLimitMs));
        EmailAuthFlowController *flow = view.flow();
        // Runs several rounds of events so pending repaints reach the screen. It then compares the
        // window as grabbed from the screen with a fresh render of the widget.
        const auto shownMatchesAFreshRender = [&] {
            for (int round = 0; round < 5; ++round)
                QCoreApplication::processEvents();
            const QImage shown = view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
            const QImage fresh = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
            // Below the card, as far down as the shadow of a taller card would reach.
            const QRect card = view.card()->geometry();
            // A band 40 pixels wider than the card on each side and 160 pixels tall, starting just
            // below the card. It is clipped to the view, so the copies stay inside both images.
            const QRect below = QRect(card.left() - 40, card.bottom() + 1, card.width() + 80, 160) & view.rect();
            return shown.copy(below) == fresh.copy(below);
        };
        QVERIFY(shownMatchesAFreshRender());
        const int shortHeight = view.card()->height();

        flow->setEmail(QStringLiteral("grace@example.com"));
        flow->setPassword(QStringLiteral("wrong password"));
        // A wrong password makes the backend reject the login, which adds the error strip and
        // makes the card taller.
        flow->loginWithEmail();
        waitFor([&] { return child<AuthMessageStrip>(&view, QStringLiteral("errorStrip"))->isVisibleTo(&view); });
        QVERIFY(shownMatchesAFreshRender());
        QVERIFY(view.card()->height() > shortHeight);

        // On to the next steps: the message goes, the card gets shorter again.
        flow->switchEmailMode();
        QVERIFY(shownMatchesAFreshRender());
        flow->switchEmailMode();
        QVERIFY(shownMatchesAFreshRender());
        // After the two switches the card is back to exactly its first height, so the shadow moved
        // back up as well.
        QCOMPARE(view.card()->height(), shortHeight);
    }

    void passwordVisibility()
    {
        AuthPasswordInput input(QStringLiteral("Password"));
        input.show();
        QTest::keyClicks(input.lineEdit(), QStringLiteral("Bright7$x"));
        // The password is hidden at first, and the button offers to show it.
        QCOMPARE(input.lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(input.visibilityButton()->symbol(), QStringLiteral("eye"));
        QCOMPARE(input.visibilityButton()->toolTip(), QStringLiteral("Show password"));
        QTest::mouseClick(input.visibilityButton(), Qt::LeftButton);
        QCOMPARE(input.lineEdit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(input.visibilityButton()->symbol(), QStringLiteral("eye.slash"));
        QCOMPARE(input.visibilityButton()->toolTip(), QStringLiteral("Hide password"));
        // Toggling the visibility only changes the echo mode. The typed text stays as it was.
        QCOMPARE(input.lineEdit()->text(), QStringLiteral("Bright7$x"));
    }

    // The thick purple border follows the keyboard focus.
    void focusBorder()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // Two different input types, so the check covers the border on both the plain and the
        // password field.
        auto *first = new AuthTextInput(QStringLiteral("Email"), AuthTextInput::Design::rounded, &window);
        auto *second = new AuthPasswordInput(QStringLiteral("Password"), &window);
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window, BusyMachine::stepLimitMs));
        first->lineEdit()->setFocus();
        QVERIFY(FakeBackend::waitUntil([&] { return first->hasInputFocus(); }));
        QVERIFY(!second->hasInputFocus());
        // Tab moves focus from the first field's line edit to the second input. Each input reports
        // focus only while its own editor holds it.
        QTest::keyClick(first->lineEdit(), Qt::Key_Tab);
        QVERIFY(FakeBackend::waitUntil([&] { return second->hasInputFocus(); }));
        QVERIFY(!first->hasInputFocus());
    }

    void onboardingFollowsThePermission()
    {
        auto authorization = std::make_shared<ScriptedAuthorization>();
        // holdPrompt keeps the permission prompt open until gate.open() is called, so the test can
        // inspect the screen while the request runs.
        authorization->current = MicrophoneAuthorization::Status::notDetermined;
        authorization->holdPrompt = true;
        int continued = 0;
        PermissionsOnboardingView view(std::make_unique<AppPermissionsController>(authorization), [&] { ++continued; });
        view.resize(1120, 760);
        view.show();
        // The view reads the authorization state once it is shown. The checks wait for that first
        // read.
        waitFor([&] { return authorization->reads >= 1; });
        KavrelCapsuleButton *action = view.microphoneCard()->actionButton();
        QVERIFY(action->isEnabled());
        QCOMPARE(action->text(), QStringLiteral("Allow access"));
        QCOMPARE(view.microphoneCard()->statusBadge()->symbol(), QStringLiteral("clock.fill"));

        // The prompt is open: the button is off and spins, the badge shows the check.
        QTest::mouseClick(action, Qt::LeftButton);
        // The click starts exactly one prompt.
        waitFor([&] { return authorization->prompts == 1; });
        // Clicked, it has the keyboard and keeps it: off in look and in effect, not disabled.
        QVERIFY(!KavrelFocusHold::looksAvailable(action));
        QVERIFY(action->isBusy());
        QTest::mouseClick(action, Qt::LeftButton);
        QTest::keyClick(action, Qt::Key_Space);
        // Further clicks and a Space press while the prompt is open start no second prompt.
        QCOMPARE(authorization->prompts, 1);
        QCOMPARE(view.microphoneCard()->statusBadge()->symbol(), QStringLiteral("checkmark.circle.fill"));
        // Opening the gate lets the held prompt finish with the access granted.
        authorization->gate.open();
        waitFor([&] { return view.permissionsController()->microphoneState() == AppPermissionsController::MicrophoneState::granted; });
        QCOMPARE(action->text(), QStringLiteral("Allowed"));
        // Once granted, the button keeps looking unavailable, since there is nothing left to ask.
        QVERIFY(!KavrelFocusHold::looksAvailable(action));

        // Access withdrawn in the settings shows when the application is active again.
        authorization->current = MicrophoneAuthorization::Status::denied;
        const int readsBefore = authorization->reads;
        // Emits the application's state-change signal as if the application had come back to the
        // foreground, which makes the controller read the authorization again.
        QMetaObject::invokeMethod(qGuiApp, "applicationStateChanged", Q_ARG(Qt::ApplicationState, Qt::ApplicationActive));
        waitFor([&] { return view.permissionsController()->microphoneState() == AppPermissionsController::MicrophoneState::denied; });
        // Exactly one new read, and it saw the denial set above.
        QCOMPARE(authorization->reads, readsBefore + 1);
        QCOMPARE(action->text(), QStringLiteral("Open settings"));
        QTest::mouseClick(action, Qt::LeftButton);
        waitFor([&] { return authorization->settingsOpened == 1; });
        // When denied, the button opens the settings instead of prompting again, so the prompt
        // count stays at 1.
        QCOMPARE(authorization->prompts, 1);

        QTest::mouseClick(child<QAbstractButton>(&view, QStringLiteral("continueLater")), Qt::LeftButton);
        QTest::mouseClick(child<QAbstractButton>(&view, QStringLiteral("openKavrel")), Qt::LeftButton);
        // Each of the two buttons calls the continue callback once.
        QCOMPARE(continued, 2);
    }

    // Only a new permission state blends the screen; the request starting or ending alone does not.
    void onboardingAnimatesPermissionChangesOnly()
    {
        auto authorization = std::make_shared<ScriptedAuthorization>();
        authorization->current = MicrophoneAuthorization::Status::notDetermined;
        authorization->holdPrompt = true;
        PermissionsOnboardingView view(std::make_unique<AppPermissionsController>(authorization), [] {});
        view.resize(1120, 760);
        view.show();
        waitFor([&] { return authorization->reads >= 1; });
        QVERIFY(!view.isAnimating());
        AppPermissionsController *controller = view.permissionsController();
        QList<bool> afterRequestChanges;
        QList<bool> afterStateChanges;
        // Records whether the view is already animating at the moment each signal arrives. This
        // shows which kind of change started the blend.
        connect(controller, &AppPermissionsController::isRequestingMicrophoneAccessChanged, &view,
                [&] { afterRequestChanges.append(view.isAnimating()); });
        connect(controller, &AppPermissionsController::microphoneStateChanged, &view,
                [&] { afterStateChanges.append(view.isAnimating()); });

        QTest::mouseClick(view.microphoneCard()->actionButton(), Qt::LeftButton);
        waitFor([&] { return authorization->prompts == 1; });
        // The request starting, with the state unchanged, did not start an animation.
        QCOMPARE(afterRequestChanges, QList<bool>{false});
        authorization->gate.open();
        waitFor([&] { return controller->microphoneState() == AppPermissionsController::MicrophoneState::granted
                             && !controller->isRequestingMicrophoneAccess(); });
        // The single state change to granted did start one.
        QCOMPARE(afterStateChanges, QList<bool>{true});

        // Ended, the screen is what it would have shown without the animation.
        view.finishAnimation();
        QVERIFY(!view.isAnimating());
        // Finishing removes the cross-fade widget, leaving the final content in place.
        QVERIFY(!view.findChild<KavrelCrossFade *>());
        QCOMPARE(view.microphoneCard()->actionButton()->text(), QStringLiteral("Allowed"));
    }

    void onboardingGeometry()
    {
        // The column widths are 0.54 of the window below the cap (1120 × 0.54 = 604.8, 1200 × 0.54
        // = 648). At 1400 the expected 680 is below 756, so it is capped.
        QCOMPARE(PermissionsOnboardingView::setupColumnWidth(1120), 604.8);
        QCOMPARE(PermissionsOnboardingView::setupColumnWidth(1200), 648.0);
        QCOMPARE(PermissionsOnboardingView::setupColumnWidth(1400), 680.0);
        // 78 is three quarters of 104. At 0.05 the expected 12 is more than 5.2, so a small
        // fraction is raised to a minimum.
        QCOMPARE(SetupProgressBadge::fillWidth(0.75), 78.0);
        QCOMPARE(SetupProgressBadge::fillWidth(0.05), 12.0);
        // A meter 300 wide fills 225 at 0.75. At 0.01 it fills 18 rather than 3, again a minimum.
        QCOMPARE(SetupReadinessMeter::fillWidth(300, 0.75), 225.0);
        QCOMPARE(SetupReadinessMeter::fillWidth(300, 0.01), 18.0);
    }
};

// Creates the application object and runs every test slot of the class.
QTEST_MAIN(tst_SignInScreens)
#include "tst_SignInScreens.moc"

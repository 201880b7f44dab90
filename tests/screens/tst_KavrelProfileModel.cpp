/*
 * Checks the profile screen model against an in-process fake backend that serves both the profile
 * endpoint and the billing summary endpoint. Each test builds a Profile fixture. The fixture
 * starts the backend, registers the default test account and session, waits for the session store
 * to finish restoring, and only then puts the billing service and the model on top. Tests run
 * refresh passes either to completion through pass() or through startRefresh() while polling
 * isRefreshingProfile(), and they set up failures or held replies with failNext beforehand. The
 * assertions read the model's summary, its two error messages, the sync strip's text and tint, and
 * the requests the backend recorded.
 */
#include "accounts/AuthService.h"
#include "accounts/AuthSessionStore.h"
#include "localization/KavrelLocalizationStore.h"
#include "screens/KavrelProfileModel.h"
#include "services/KavrelBillingService.h"
#include "support/FakeAuthBackend.h"
#include "support/FakeBackend.h"
#include "support/FakeBillingBackend.h"
#include "support/TaskResult.h"
#include "support/TestAuth.h"

#include <QTest>

#include <memory>

namespace {

// Held as QString so they compare directly with RecordedRequest::path and serve as requestCount
// arguments.
const QString summaryPath = QString::fromLatin1(FakeBillingBackend::summaryPath);
const QString mePath = QString::fromLatin1(FakeAuthBackend::mePath);

// The profile screen's model over the fake backend, signed in as the test user.
struct Profile
{
    // Declaration order matters because members are destroyed in reverse. The model goes first,
    // then the billing service, store and auth service, so the backend they point at outlives them
    // all.
    FakeBackend backend;
    std::unique_ptr<FakeAuthBackend> auth;
    std::unique_ptr<FakeBillingBackend> billing;
    std::unique_ptr<AuthService> authService;
    std::unique_ptr<AuthSessionStore> store;
    std::unique_ptr<KavrelBillingService> billingService;
    std::unique_ptr<KavrelProfileModel> model;

    // With signedIn false, the account and session still exist on the fake backend; only the
    // client-side auth service starts without a session.
    explicit Profile(bool signedIn = true)
    {
        backend.start();
        auth = std::make_unique<FakeAuthBackend>(&backend);
        billing = std::make_unique<FakeBillingBackend>(&backend);
        const AuthSession session = TestAuth::defaultSession();
        auth->addAccount(session.user.email, QStringLiteral("secret-password"), session.user.displayName, false);
        auth->registerSession(session);
        authService = TestAuth::signedInService(backend.baseUrl(), signedIn ? std::optional(session) : std::nullopt);
        store = std::make_unique<AuthSessionStore>(authService.get());
        // Building the model only after restoring ends means its first strip already reflects a
        // settled session.
        QVERIFY(QTest::qWaitFor([this] { return !store->isRestoringSession(); }, BusyMachine::stepLimitMs));
        billingService = std::make_unique<KavrelBillingService>(authService.get(), TestAuth::configurationFor(backend.baseUrl()));
        model = std::make_unique<KavrelProfileModel>(store.get(), billingService.get(), KavrelLocalizationStore::shared());
    }

    // Runs one whole refresh pass through runTask and requires the task to succeed. A pass that
    // only records an error message in the model still counts as succeeded.
    void pass() { QVERIFY(runTask(model->refreshProfileScreenData()).succeeded()); }

    QString stripText() const
    {
        const auto strip = model->syncStrip();
        // "(none)" means the model has no strip at all, which is what a signed-out user sees
        // before any pass.
        return strip ? strip->text : QStringLiteral("(none)");
    }

    QString stripColor() const
    {
        const auto strip = model->syncStrip();
        // The tint is resolved in the light scheme and compared as a #rrggbb name, so the float
        // constants below only need to match after 8-bit rounding.
        return strip ? strip->tint.resolve(KavrelColorScheme::light).name() : QString();
    }

    // The next summary waits until `hold` is released.
    void holdNextSummary(FakeResponseHold *hold)
    {
        // The held reply is an ordinary 200 with the backend's usual summary body, so once
        // released it reads as a successful load. failNext queues it for the next summary request
        // only.
        FakeResponse reply = FakeResponse::json(200, billing->summaryJson());
        billing->failNext(FakeBillingBackend::summaryPath, reply.heldBy(hold));
    }
};

const QString blue = QColor::fromRgbF(0.17f, 0.54f, 0.95f).name();
const QString red = QColor::fromRgbF(0.84f, 0.33f, 0.30f).name();
const QString amber = QColor::fromRgbF(0.86f, 0.62f, 0.20f).name();
const QString green = QColor::fromRgbF(0.15f, 0.67f, 0.46f).name();

} // namespace

class tst_KavrelProfileModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void loadsProfileAndBilling();
    void billingServerErrorThenRetry();
    void failedLoadKeepsThePreviousSummary();
    void profileFailureWinsTheStrip();
    void passesDoNotOverlap();
    void cancelledPassWritesNothingAndFreesTheWay();
    void passOfAUserNoLongerSignedInIsDropped();
    void withoutSessionBillingAsksForSignIn();
};

void tst_KavrelProfileModel::initTestCase()
{
    // Strip and error texts are compared as English strings, so the shared store is pinned to
    // English before any test runs.
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
}

void tst_KavrelProfileModel::loadsProfileAndBilling()
{
    Profile profile;
    // A signed-in user already gets the up-to-date strip before any pass has run.
    QCOMPARE(profile.stripText(), QStringLiteral("Account and billing data are up to date."));
    profile.auth->setProfileOverride({{QStringLiteral("display_name"), QStringLiteral("Ada King")}});

    profile.model->startRefresh();
    // startRefresh raises the busy flag synchronously, so the syncing strip and blue tint are
    // visible before any reply arrives.
    QVERIFY(profile.model->isRefreshingProfile());
    QCOMPARE(profile.stripText(), QStringLiteral("Syncing account and billing…"));
    QCOMPARE(profile.stripColor(), blue);
    QVERIFY(QTest::qWaitFor([&] { return !profile.model->isRefreshingProfile(); }, BusyMachine::stepLimitMs));

    QVERIFY(profile.model->billingSummary());
    QCOMPARE(profile.model->billingSummary()->subscription.planName, QStringLiteral("Pro"));
    QVERIFY(!profile.model->profileRefreshErrorMessage());
    QVERIFY(!profile.model->billingRefreshErrorMessage());
    // The overridden display name in the profile reply is written into the session store's current
    // user by the pass.
    QCOMPARE(profile.store->currentUser()->displayName, QStringLiteral("Ada King"));
    QCOMPARE(profile.stripText(), QStringLiteral("Account and billing data are up to date."));
    QCOMPARE(profile.stripColor(), green);

    // The profile first, then the summary with the session's token.
    const QList<RecordedRequest> requests = profile.backend.requests();
    // One pass makes exactly one profile request and one summary request, and the summary request
    // carries the session's bearer token.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).path, mePath);
    QCOMPARE(requests.at(1).path, summaryPath);
    QCOMPARE(requests.at(1).header("Authorization"), QByteArrayLiteral("Bearer test-access-token"));
}

void tst_KavrelProfileModel::billingServerErrorThenRetry()
{
    Profile profile;
    // Only the next summary request fails; the profile request still succeeds, which yields the
    // amber "account synced" state.
    profile.billing->failNext(FakeBillingBackend::summaryPath,
                              FakeBillingBackend::problem(503, QStringLiteral("Service Unavailable"), QStringLiteral("Try later")));
    profile.pass();
    QVERIFY(!profile.model->billingSummary());
    // The message is the problem's title and detail joined with ": ".
    QCOMPARE(profile.model->billingRefreshErrorMessage(), QStringLiteral("Service Unavailable: Try later"));
    QCOMPARE(profile.stripText(),
             QStringLiteral("Account synced, but billing is unavailable right now: Service Unavailable: Try later"));
    QCOMPARE(profile.stripColor(), amber);

    // "Retry billing" runs the whole pass again, the profile included.
    profile.backend.clearRecords();
    // Records are cleared first so that requestCount counts only the retry pass.
    profile.pass();
    QVERIFY(profile.model->billingSummary());
    QVERIFY(!profile.model->billingRefreshErrorMessage());
    QCOMPARE(profile.backend.requestCount(mePath), 1);
    QCOMPARE(profile.stripColor(), green);
}

void tst_KavrelProfileModel::failedLoadKeepsThePreviousSummary()
{
    Profile profile;
    profile.pass();
    const std::optional<KavrelBillingSummary> loaded = profile.model->billingSummary();
    QVERIFY(loaded);

    // A 500 with an empty body gives the generic status message, and the summary from the earlier
    // pass is kept.
    profile.billing->failNext(FakeBillingBackend::summaryPath, FakeResponse::text(500, QByteArray()));
    profile.pass();
    QCOMPARE(profile.model->billingSummary(), loaded);
    QCOMPARE(profile.model->billingRefreshErrorMessage(), QStringLiteral("Billing request failed with status 500."));
    QCOMPARE(profile.stripColor(), amber);

    // A body the client cannot read keeps it too.
    profile.billing->failNext(FakeBillingBackend::summaryPath, FakeResponse::json(200, QByteArrayLiteral("{\"usage\":1}")));
    // The body parses as JSON but has none of the summary's fields, so it counts as unreadable.
    profile.pass();
    QCOMPARE(profile.model->billingSummary(), loaded);
    QCOMPARE(profile.model->billingRefreshErrorMessage(),
             QStringLiteral("The billing backend returned a response КАВРЕЛ could not understand."));
}

void tst_KavrelProfileModel::profileFailureWinsTheStrip()
{
    Profile profile;
    // Both requests fail here. The profile error takes the strip text and the red tint, and
    // billing keeps its own message, which is the title alone because the problem has no detail.
    profile.backend.route("GET", mePath, FakeAuthBackend::errorReply(500, QStringLiteral("message"), QStringLiteral("Profile store down")));
    profile.billing->failNext(FakeBillingBackend::summaryPath, FakeBillingBackend::problem(502, QStringLiteral("Bad Gateway"), std::nullopt));
    const AuthenticatedUser before = *profile.store->currentUser();
    profile.pass();
    QVERIFY(profile.model->profileRefreshErrorMessage());
    QCOMPARE(profile.stripText(), *profile.model->profileRefreshErrorMessage());
    QCOMPARE(profile.stripColor(), red);
    QCOMPARE(profile.model->billingRefreshErrorMessage(), QStringLiteral("Bad Gateway"));
    // A failed profile load leaves the stored user exactly as it was.
    QCOMPARE(*profile.store->currentUser(), before);

    // The next pass with the profile back clears the red strip; billing still failing shows amber.
    FakeAuthBackend fresh(&profile.backend);
    // A second fake auth backend on the same server registers the account and session again, so
    // the next profile request succeeds.
    fresh.addAccount(before.email, QStringLiteral("secret-password"), before.displayName, false);
    fresh.registerSession(TestAuth::defaultSession());
    profile.billing->failNext(FakeBillingBackend::summaryPath, FakeBillingBackend::problem(502, QStringLiteral("Bad Gateway"), std::nullopt));
    profile.pass();
    QVERIFY(!profile.model->profileRefreshErrorMessage());
    QCOMPARE(profile.stripColor(), amber);
}

void tst_KavrelProfileModel::passesDoNotOverlap()
{
    Profile profile;
    FakeResponseHold summary;
    profile.holdNextSummary(&summary);
    profile.model->startRefresh();
    QVERIFY(profile.model->isRefreshingProfile());
    // A second press and a "Retry billing" while it runs do nothing.
    QVERIFY(runTask(profile.model->refreshProfileScreenData()).succeeded());
    profile.model->startRefresh();
    // Releasing the held summary lets the one running pass finish.
    summary.release();
    QVERIFY(QTest::qWaitFor([&] { return !profile.model->isRefreshingProfile(); }, BusyMachine::stepLimitMs));
    QCOMPARE(profile.backend.requestCount(summaryPath), 1);
    QCOMPARE(profile.backend.requestCount(mePath), 1);
    QVERIFY(profile.model->billingSummary());
}

void tst_KavrelProfileModel::cancelledPassWritesNothingAndFreesTheWay()
{
    Profile profile;
    FakeResponseHold summary;
    profile.holdNextSummary(&summary);
    profile.model->startRefresh();
    // Waiting until the summary request is recorded makes sure the cancel hits a pass that is
    // already blocked on its reply.
    QVERIFY(QTest::qWaitFor([&] { return profile.backend.requestCount(summaryPath) == 1; }, BusyMachine::stepLimitMs));

    profile.model->cancelRefresh();
    QVERIFY2(!profile.model->isRefreshingProfile(), "the guard is released at once");

    // A new pass runs at once and its outcome is the one kept.
    profile.billing->failNext(FakeBillingBackend::summaryPath, FakeBillingBackend::problem(500, QStringLiteral("Broken"), std::nullopt));
    // This pass's failure is what the model shows, even though the cancelled pass's reply is still
    // held.
    profile.pass();
    QCOMPARE(profile.model->billingRefreshErrorMessage(), QStringLiteral("Broken"));
    QVERIFY(!profile.model->billingSummary());

    // The cancelled pass never writes its summary, even if its answer would still arrive.
    summary.release();
    // This gives the released reply time to arrive. The summary must stay absent and the error
    // unchanged.
    QTest::qWait(500);
    QVERIFY(!profile.model->billingSummary());
    QCOMPARE(profile.model->billingRefreshErrorMessage(), QStringLiteral("Broken"));
}

void tst_KavrelProfileModel::passOfAUserNoLongerSignedInIsDropped()
{
    Profile profile;
    FakeResponseHold summary;
    profile.holdNextSummary(&summary);
    profile.model->startRefresh();
    QVERIFY(QTest::qWaitFor([&] { return profile.backend.requestCount(summaryPath) == 1; }, BusyMachine::stepLimitMs));

    // Another account signs in while the pass waits for the first user's summary.
    AuthSession other = TestAuth::defaultSession();
    other.user.id = QStringLiteral("user-2");
    other.user.email = QStringLiteral("grace@example.com");
    // A different user id becomes current while the pass waits. When the reply lands, the pass's
    // results are dropped: no summary and neither error message.
    profile.store->setSession(other);
    summary.release();

    QVERIFY(QTest::qWaitFor([&] { return !profile.model->isRefreshingProfile(); }, BusyMachine::stepLimitMs));
    QVERIFY(!profile.model->billingSummary());
    QVERIFY(!profile.model->billingRefreshErrorMessage());
    QVERIFY(!profile.model->profileRefreshErrorMessage());
}

void tst_KavrelProfileModel::withoutSessionBillingAsksForSignIn()
{
    // Without a session there is no strip at first. The pass reports that sign-in is needed for
    // billing and never calls the summary endpoint.
    Profile profile(false);
    QCOMPARE(profile.stripText(), QStringLiteral("(none)"));
    profile.pass();
    QCOMPARE(profile.model->billingRefreshErrorMessage(), QStringLiteral("Sign in to load billing data."));
    QVERIFY(profile.model->profileRefreshErrorMessage());
    QCOMPARE(profile.backend.requestCount(summaryPath), 0);
    QVERIFY(profile.stripColor() != green);
}

// The tests need an event loop for the fake backend's replies but no widgets, hence the GUI-less
// main.
QTEST_GUILESS_MAIN(tst_KavrelProfileModel)
#include "tst_KavrelProfileModel.moc"

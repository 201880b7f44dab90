// The program's windows on three monitors of one X screen, as a laptop beside two external
// monitors has them: LEFT 1920 × 1080 and SMALL 1280 × 720 at 100 %, and HIDPI 2560 × 1440 at
// 200 % (Qt's scale for that screen alone), which the program sees as 1280 × 720; on an X server
// of the test's own with openbox. A window carried onto a smaller monitor, or onto one of another
// scale, lies within that monitor's free area at no less than its content needs; back from a
// monitor of another scale, a resize gives what is asked as far as the window's least size and
// the monitor allow; the main window brought back by the mini window's "Expand" on a smaller
// monitor fits it; and History's detail and its question open within the monitor at 200 %.
// CTest runs the moves onto a smaller monitor, those between scales and History apart
// (KAVREL_TEST_MONITORS "carried", "scales" or "history"), which keeps each run under a minute.

#include "ProgramOnTwoMonitors.h"
#include "ProgramOverTheSession.h"

#include "app/widgets/KavrelListeningMiniView.h"
#include "app/widgets/KavrelListeningMiniWindow.h"
#include "kit/widgets/KavrelCapsuleButton.h"
#include "history/KavrelHistoryViewModel.h"
#include "history/widgets/KavrelHistoryDetailSheet.h"
#include "history/widgets/KavrelHistoryView.h"
#include "screens/KavrelWorkspaceShellModel.h"
#include "screens/widgets/KavrelWorkspaceShellView.h"
#include "support/FakeHistoryBackend.h"
#include "support/TestChildProcess.h"
#include "support/X11PrivateDisplay.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QJsonObject>
#include <QListView>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>

#include <memory>

using namespace AppTest;

namespace {

// In the X server's pixels, which xdotool speaks.
const QList<X11PrivateDisplay::Monitor> monitors{{"LEFT", QRect(0, 0, 1920, 1080)},
                                                 {"SMALL", QRect(1920, 0, 1280, 720)},
                                                 {"HIDPI", QRect(3200, 0, 2560, 1440)}};
const char *const scales = "LEFT=1;SMALL=1;HIDPI=2";

// Whether this run takes these moves: KAVREL_TEST_MONITORS names them, or none for all.
bool takes(const char *moves)
{
    const QString only = qEnvironmentVariable("KAVREL_TEST_MONITORS");
    return only.isEmpty() || only == QLatin1String(moves);
}

// A point of the program's on the screen that holds it, in the X server's pixels: each screen
// keeps its origin there and scales what lies inside it.
QPoint serverPoint(QScreen *screen, QPoint global)
{
    const QPoint origin = screen->geometry().topLeft();
    return origin + (global - origin) * screen->devicePixelRatio();
}

// Asks the window manager to put the window's top left at `offset` from the screen's, as
// another program or the user's drag does.
bool carryTo(const QWidget *window, QScreen *screen, QPoint offset)
{
    return moveByWindowManager(window, serverPoint(screen, screen->geometry().topLeft() + offset));
}

// Asks the window manager for a size, in the pixels of the screen the window is on, as the
// user's drag of its edge does.
bool askSize(const QWidget *window, QSize size)
{
    const QSize server = size * window->screen()->devicePixelRatio();
    return run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QString::number(window->winId()),
                                           QString::number(server.width()), QString::number(server.height())});
}

// On `screen`, wholly within its free area, and no smaller than its content needs.
bool fitsOn(const QWidget *window, const QScreen *screen)
{
    return window->screen() == screen && screen->availableGeometry().contains(window->frameGeometry())
           && window->width() >= window->minimumWidth() && window->height() >= window->minimumHeight();
}

QString described(const QWidget *window)
{
    return describe(window) + QStringLiteral("; at least %1x%2").arg(window->minimumWidth()).arg(window->minimumHeight());
}

// What the main window shows: the workspace (the program over a real session), the workspace
// made once the window was on the screen (the first run's onboarding passed), or the onboarding
// (the program's windows over a scripted session).
enum class Content { workspace, workspaceAfterOnboarding, onboarding };

struct AnyProgram
{
    explicit AnyProgram(Content content)
    {
        if (content == Content::onboarding)
            plain = std::make_unique<Program>();
        else
            overTheSession = std::make_unique<ProgramOverTheSession>(content == Content::workspace);
    }

    KavrelApp *app() const { return overTheSession ? overTheSession->app.get() : plain->app.get(); }

    QWidget *open(const QString &identifier) const
    {
        app()->openWindow(identifier);
        QWidget *window = app()->window(identifier);
        return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }

    std::unique_ptr<ProgramOverTheSession> overTheSession;
    std::unique_ptr<Program> plain;
};

} // namespace

Q_DECLARE_METATYPE(Content)

class tst_KavrelWindowsOnMixedMonitors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void windowCarriedOntoASmallerMonitorFitsIt_data();
    void windowCarriedOntoASmallerMonitorFitsIt();
    void mainWindowExpandedOnASmallerMonitorFitsIt_data();
    void mainWindowExpandedOnASmallerMonitorFitsIt();
    void windowBackFromAMonitorOfAnotherScaleTakesTheSizeAsked_data();
    void windowBackFromAMonitorOfAnotherScaleTakesTheSizeAsked();
    void historyOpensWithinTheMonitorAtTwiceTheScale();

private:
    QScreen *m_left = nullptr;
    QScreen *m_small = nullptr;
    QScreen *m_hidpi = nullptr;
};

void tst_KavrelWindowsOnMixedMonitors::initTestCase()
{
    if (!X11PrivateDisplay::unavailable().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no X server of the test's own: ") + X11PrivateDisplay::unavailable()));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QApplication::setQuitOnLastWindowClosed(false);
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::russian);
    m_left = screenNamed(QStringLiteral("LEFT"));
    m_small = screenNamed(QStringLiteral("SMALL"));
    m_hidpi = screenNamed(QStringLiteral("HIDPI"));
    QVERIFY2(m_left && m_small && m_hidpi, "the monitors are missing");
    QCOMPARE(m_hidpi->devicePixelRatio(), 2.0);
    QCOMPARE(m_hidpi->geometry(), QRect(3200, 0, 1280, 720));
    QCOMPARE(m_small->devicePixelRatio(), 1.0);
}

void tst_KavrelWindowsOnMixedMonitors::windowCarriedOntoASmallerMonitorFitsIt_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<Content>("content");
    QTest::addColumn<QString>("monitor");
    if (!takes("carried"))
        return;
    for (const QString &monitor : {QStringLiteral("SMALL"), QStringLiteral("HIDPI")}) {
        const QString onto = monitor == QLatin1String("SMALL") ? QStringLiteral(", onto the 720-high monitor")
                                                               : QStringLiteral(", onto the monitor at 200 %");
        QTest::newRow(qPrintable(QStringLiteral("the main window on the workspace") + onto)) << mainIdentifier << Content::workspace << monitor;
        QTest::newRow(qPrintable(QStringLiteral("the main window on the workspace made after the onboarding") + onto))
            << mainIdentifier << Content::workspaceAfterOnboarding << monitor;
        QTest::newRow(qPrintable(QStringLiteral("the main window on the onboarding") + onto)) << mainIdentifier << Content::onboarding << monitor;
        QTest::newRow(qPrintable(QStringLiteral("the settings") + onto)) << settingsIdentifier << Content::onboarding << monitor;
    }
    QTest::newRow("the mini window, onto the monitor at 200 %") << miniIdentifier << Content::onboarding << QStringLiteral("HIDPI");
}

// Dropped near the monitor's top left, as a user who carries a window by its title bar does: the
// window lies within the monitor, its content whole.
void tst_KavrelWindowsOnMixedMonitors::windowCarriedOntoASmallerMonitorFitsIt()
{
    if (!takes("carried"))
        QSKIP("the moves onto a smaller monitor run on their own");
    QFETCH(QString, identifier);
    QFETCH(Content, content);
    QFETCH(QString, monitor);
    QVERIFY(X11TestInput::movePointer(QPoint(200, 200)));
    AnyProgram program(content);
    QWidget *window = program.open(identifier);
    QVERIFY(window);
    if (content == Content::workspaceAfterOnboarding) {
        auto *later = window->findChild<QAbstractButton *>(QStringLiteral("continueLater"));
        QVERIFY(later);
        later->click();
        QTRY_VERIFY(window->findChild<KavrelWorkspaceShellView *>());
    }
    QVERIFY(carryTo(window, m_left, QPoint(120, 90)));
    QTRY_VERIFY2(fitsOn(window, m_left) && window->frameGeometry().top() > 0, qPrintable(described(window)));

    QScreen *target = screenNamed(monitor);
    QVERIFY(carryTo(window, target, QPoint(60, 40)));
    QTRY_VERIFY2(fitsOn(window, target), qPrintable(described(window)));
}

void tst_KavrelWindowsOnMixedMonitors::mainWindowExpandedOnASmallerMonitorFitsIt_data()
{
    QTest::addColumn<QString>("monitor");
    if (!takes("carried"))
        return;
    QTest::newRow("the 720-high monitor") << QStringLiteral("SMALL");
    QTest::newRow("the monitor at 200 %") << QStringLiteral("HIDPI");
}

// While listening, the main window carried onto a smaller monitor and closed: the mini window's
// "Expand" brings it back there, within the monitor, not at the size it had on the larger one.
void tst_KavrelWindowsOnMixedMonitors::mainWindowExpandedOnASmallerMonitorFitsIt()
{
    if (!takes("carried"))
        QSKIP("the moves onto a smaller monitor run on their own");
    QFETCH(QString, monitor);
    QScreen *target = screenNamed(monitor);
    QVERIFY(X11TestInput::movePointer(QPoint(200, 200)));
    Program program({}, false);
    program.objects.session.update([](FakeSessionSurface::State &state) { state.hasActiveSession = true; });
    QWidget *window = program.open(mainIdentifier);
    QVERIFY(window);
    QVERIFY(carryTo(window, m_left, QPoint(120, 90)));
    QTRY_VERIFY2(fitsOn(window, m_left) && window->frameGeometry().top() > 0, qPrintable(described(window)));
    QVERIFY(carryTo(window, target, QPoint(60, 40)));
    QTRY_VERIFY2(fitsOn(window, target), qPrintable(described(window)));

    // Closed with the pointer on that monitor, with no tray: the mini window stands in, there.
    QVERIFY(X11TestInput::movePointer(serverPoint(target, target->geometry().center())));
    window->close();
    QWidget *mini = nullptr;
    QTRY_VERIFY((mini = program.app->window(miniIdentifier)) && mini->isVisible());
    QTRY_VERIFY2(mini->screen() == target, qPrintable(described(mini)));
    QVERIFY(!window->isVisible());
    static_cast<KavrelListeningMiniWindow *>(mini)->view()->expandButton()->click();
    QTRY_VERIFY(window->isVisible() && !window->isMinimized());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY2(fitsOn(window, target), qPrintable(described(window)));
}

void tst_KavrelWindowsOnMixedMonitors::windowBackFromAMonitorOfAnotherScaleTakesTheSizeAsked_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<Content>("content");
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<QString>("pointerOn"); // where it opens, when the program places it
    if (!takes("scales"))
        return;
    QTest::newRow("the main window on the workspace") << mainIdentifier << Content::workspace << QSize(1246, 500) << QStringLiteral("LEFT");
    QTest::newRow("the main window on the workspace, asked larger") << mainIdentifier << Content::workspace << QSize(1500, 1000) << QStringLiteral("LEFT");
    QTest::newRow("the settings") << settingsIdentifier << Content::onboarding << QSize(700, 450) << QStringLiteral("LEFT");
    QTest::newRow("the mini window") << miniIdentifier << Content::onboarding << QSize(600, 380) << QStringLiteral("LEFT");
    QTest::newRow("the mini window, opened at 200 %") << miniIdentifier << Content::onboarding << QSize(600, 380) << QStringLiteral("HIDPI");
}

// Over at the monitor at 200 % and back: the window manager's limits are the window's own again,
// not twice them, and the window takes the size asked within its least size and the monitor.
void tst_KavrelWindowsOnMixedMonitors::windowBackFromAMonitorOfAnotherScaleTakesTheSizeAsked()
{
    if (!takes("scales"))
        QSKIP("the moves between scales run on their own");
    QFETCH(QString, identifier);
    QFETCH(Content, content);
    QFETCH(QSize, asked);
    QFETCH(QString, pointerOn);
    QScreen *opensOn = screenNamed(pointerOn);
    QVERIFY(X11TestInput::movePointer(serverPoint(opensOn, opensOn->geometry().center())));
    AnyProgram program(content);
    QWidget *window = program.open(identifier);
    QVERIFY(window);
    if (identifier == miniIdentifier)
        QCOMPARE(window->screen(), opensOn);
    QVERIFY(carryTo(window, m_left, QPoint(120, 90)));
    QTRY_VERIFY2(fitsOn(window, m_left), qPrintable(described(window)));

    QVERIFY(carryTo(window, m_hidpi, QPoint(40, 30)));
    QTRY_VERIFY2(fitsOn(window, m_hidpi), qPrintable(described(window)));
    QVERIFY(carryTo(window, m_left, QPoint(120, 90)));
    QTRY_VERIFY2(fitsOn(window, m_left), qPrintable(described(window)));

    const QRect free = m_left->availableGeometry();
    const QSize frame = window->frameGeometry().size() - window->size();
    const QSize expected = asked.expandedTo(window->minimumSize()).boundedTo(free.size() - frame);
    QVERIFY(askSize(window, asked));
    QTRY_VERIFY2(window->size() == expected && fitsOn(window, m_left),
                 qPrintable(QStringLiteral("asked %1x%2, expected %3x%4: ").arg(asked.width()).arg(asked.height())
                                .arg(expected.width()).arg(expected.height()) + described(window)));
}

// At 200 % the monitor leaves the program 1280 × 720: History's detail of a meeting (1120 × 760
// wanted) and the question before a meeting is deleted open inside it, frames included.
void tst_KavrelWindowsOnMixedMonitors::historyOpensWithinTheMonitorAtTwiceTheScale()
{
    if (!takes("history"))
        QSKIP("History at 200 % runs on its own");
    QVERIFY(X11TestInput::movePointer(serverPoint(m_hidpi, m_hidpi->geometry().center())));
    AnyProgram program(Content::workspace);
    FakeHistoryBackend meetings(&program.overTheSession->backend);
    for (const QString &title : {QStringLiteral("Планёрка"), QStringLiteral("Созвон с клиентом")})
        meetings.addMeeting(QStringLiteral("workspace-1"), QJsonObject{{"title", title}, {"status", "completed"}, {"durationSeconds", 1800}});
    QWidget *window = program.open(mainIdentifier);
    QVERIFY(window);
    QVERIFY(carryTo(window, m_hidpi, QPoint(20, 10)));
    QTRY_VERIFY2(fitsOn(window, m_hidpi), qPrintable(described(window)));

    auto *shell = window->findChild<KavrelWorkspaceShellView *>();
    QVERIFY(shell);
    shell->model()->selectSection(KavrelAppSection::history);
    KavrelHistoryView *history = nullptr;
    QTRY_VERIFY((history = window->findChild<KavrelHistoryView *>()) && history->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(history->listView()->model()->rowCount() > 1, 10000);
    QAccessibleInterface *cards = QAccessible::queryAccessibleInterface(history->listView());
    QVERIFY(cards && cards->childCount() > 1);

    // Each time it opens, framed by the window manager by then.
    for (int round = 0; round < 2; ++round) {
        cards->child(0)->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY_WITH_TIMEOUT(history->detailSheet() && history->detailSheet()->isVisible(), 10000);
        QWidget *detail = history->detailSheet();
        QVERIFY2(QTest::qWaitForWindowExposed(detail), qPrintable(QStringLiteral("round %1: ").arg(round) + described(detail)));
        QTRY_VERIFY_WITH_TIMEOUT(!history->viewModel()->isLoadingDetail(), 10000);
        QTRY_VERIFY2(!detail->windowHandle()->frameMargins().isNull() && fitsOn(detail, m_hidpi), qPrintable(described(detail)));
        history->detailSheet()->reject();
        // It goes once closed; the next is a new one.
        QTRY_VERIFY(!history->detailSheet());
    }

    // The question comes over the middle of the main window, which the user dragged low, half
    // of it below the monitor's edge: there Qt put it past the edge.
    QVERIFY(carryTo(window, m_hidpi, QPoint(20, 400)));
    QTRY_VERIFY2(window->geometry().top() == 400, qPrintable(described(window)));
    cards->child(1)->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY(history->deleteConfirmation() && history->deleteConfirmation()->isVisible());
    QMessageBox *question = history->deleteConfirmation();
    QVERIFY(QTest::qWaitForWindowExposed(question));
    QTRY_VERIFY2(!question->windowHandle()->frameMargins().isNull() && fitsOn(question, m_hidpi), qPrintable(described(question)));
    question->reject();
}

int main(int argc, char **argv)
{
    if (const auto childStatus = TestChildProcess::runIfChild(argc, argv))
        return *childStatus;
    X11PrivateDisplay display(QSize(5760, 1440));
    if (display.isRunning() && display.setMonitors(monitors)) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_SCREEN_SCALE_FACTORS", scales);
    }
    X11PrivateDisplay::setUnavailable(display.failure());
    QApplication app(argc, argv);
    tst_KavrelWindowsOnMixedMonitors test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_KavrelWindowsOnMixedMonitors.moc"

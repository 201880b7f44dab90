// The meeting prompt panels: placement, texts, actions, how the window manager is asked to
// treat them (on the private X server of scripts/test), and screenshots.

#include "localization/KavrelLocalizationStore.h"
#include "detection/widgets/KavrelMeetingPanelTextColumn.h"
#include "detection/widgets/KavrelMeetingPromptPanels.h"
#include "kit/widgets/KavrelAccessibleFactory.h"
#include "kit/widgets/KavrelScreenFit.h"
#include "platform/X11WindowList.h"
#include "kit/widgets/KavrelSymbols.h"
#include "support/Screenshots.h"
#include "support/TestChildProcess.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using OptionalPoint = std::optional<QPoint>;
using OptionalRect = std::optional<QRect>;

class tst_MeetingPromptPanels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void topRightPlacement_data();
    void topRightPlacement();
    void textsOfBothPanels_data();
    void textsOfBothPanels();
    void buttonsRunTheirActionsAndAPanelClosesFromItsOwnClick();
    void windowManagerKeepsThePanelAboveOnAllDesktopsWithoutFocus();
    void programEndsCleanlyWithAPanelAScreenReaderRead();
    void screenshots();
};

namespace {

DetectedMeeting meeting(const QString &name, bool audio)
{
    return DetectedMeeting{MeetingApp::zoom, name, 812, QStringLiteral("Zoom Meeting"), audio,
                           MeetingDetectionSource::windowSignal};
}

QStringList linesOf(QWidget *panel)
{
    QStringList lines;
    auto *column = panel ? panel->findChild<KavrelMeetingPanelTextColumn *>(QStringLiteral("texts")) : nullptr;
    for (std::size_t i = 0; column && i < column->lineCount(); ++i)
        lines.append(column->textOfLine(i));
    return lines;
}

QAbstractButton *button(QWidget *panel, const char *name)
{
    return panel ? panel->findChild<QAbstractButton *>(QLatin1String(name)) : nullptr;
}

// Properties of a window read straight from the X server.
struct X11Properties
{
    std::vector<QByteArray> states;
    std::optional<quint32> desktop;
};

X11Properties readProperties(quint32 window)
{
    X11Properties result;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    };
    const auto property = [c, window](xcb_atom_t name, xcb_atom_t type) {
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 64), nullptr);
        std::vector<quint32> values;
        if (reply && reply->format == 32) {
            const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    };
    for (const quint32 state : property(atom("_NET_WM_STATE"), XCB_ATOM_ATOM)) {
        xcb_get_atom_name_reply_t *name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, state), nullptr);
        if (name)
            result.states.emplace_back(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
        std::free(name);
    }
    const auto desktop = property(atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL);
    if (!desktop.empty())
        result.desktop = desktop.front();
    xcb_disconnect(c);
    return result;
}

} // namespace

void tst_MeetingPromptPanels::init()
{
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
}

void tst_MeetingPromptPanels::topRightPlacement_data()
{
    QTest::addColumn<OptionalRect>("available");
    QTest::addColumn<QSize>("panel");
    QTest::addColumn<OptionalPoint>("origin");

    // y grows downwards here: the panel's top is 18 below the top of the available area.
    QTest::newRow("detected") << OptionalRect(QRect(0, 0, 1440, 875)) << QSize(520, 106) << OptionalPoint(QPoint(896, 18));
    QTest::newRow("ended") << OptionalRect(QRect(0, 0, 1440, 875)) << QSize(540, 116) << OptionalPoint(QPoint(876, 18));
    QTest::newRow("screen right of another, below a top panel")
        << OptionalRect(QRect(1920, 32, 1600, 1168)) << QSize(520, 106) << OptionalPoint(QPoint(2976, 50));
    QTest::newRow("no screen") << OptionalRect() << QSize(520, 106) << OptionalPoint();
}

void tst_MeetingPromptPanels::topRightPlacement()
{
    QFETCH(OptionalRect, available);
    QFETCH(QSize, panel);
    QFETCH(OptionalPoint, origin);
    QCOMPARE(KavrelMeetingPromptPanels::topRightOrigin(available, panel), origin);
}

void tst_MeetingPromptPanels::textsOfBothPanels_data()
{
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<KavrelAppLanguage>("language");
    QTest::addColumn<QStringList>("lines");

    const auto english = KavrelAppLanguage::english;
    QTest::newRow("detected, audio active") << false << u"zoom"_qs << true << english
                                            << QStringList{u"Meeting detected"_qs, u"zoom"_qs, u"Meeting audio is active"_qs};
    QTest::newRow("detected, silent: two lines") << false << u"zoom"_qs << false << english
                                                 << QStringList{u"Meeting detected"_qs, u"zoom"_qs};
    QTest::newRow("blank name: the app's name") << false << u"  "_qs << false << english
                                                << QStringList{u"Meeting detected"_qs, u"Zoom"_qs};
    QTest::newRow("ended") << true << u"zoom"_qs << false << english
                           << QStringList{u"Meeting ended?"_qs, u"zoom"_qs, u"КАВРЕЛ is still listening."_qs};
    const auto &texts = KavrelLocalizationStore::shared();
    const auto ru = [&texts](const char *key) {
        KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::russian);
        const QString text = texts.localized(QString::fromUtf8(key));
        KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
        return text;
    };
    QTest::newRow("ended, Russian") << true << u"zoom"_qs << true << KavrelAppLanguage::russian
                                    << QStringList{ru("Meeting ended?"), u"zoom"_qs, ru("КАВРЕЛ is still listening.")};
}

void tst_MeetingPromptPanels::textsOfBothPanels()
{
    QFETCH(bool, ended);
    QFETCH(QString, name);
    QFETCH(bool, audio);
    QFETCH(KavrelAppLanguage, language);
    QFETCH(QStringList, lines);

    KavrelLocalizationStore::shared().setLanguage(language);
    KavrelMeetingPromptPanels panels;
    if (ended)
        panels.showMeetingEnded(meeting(name, audio), {}, {});
    else
        panels.showMeetingDetected(meeting(name, audio), {}, {});
    QCOMPARE(linesOf(panels.panel()), lines);
    // A screen reader reads the painted lines whole, as text.
    QAccessibleInterface *texts = QAccessible::queryAccessibleInterface(
        panels.panel()->findChild<KavrelMeetingPanelTextColumn *>(QStringLiteral("texts")));
    QVERIFY(texts);
    QCOMPARE(texts->role(), QAccessible::StaticText);
    QCOMPARE(texts->text(QAccessible::Name), lines.join(QLatin1Char('\n')));
    QVERIFY(panels.isPanelVisible());
    if (language != KavrelAppLanguage::english)
        QVERIFY(lines.first() != u"Meeting ended?"_qs);
    // The design size, wider only when the texts need more room: nothing is cut off.
    const QSize design = ended ? QSize(540, 116) : QSize(520, 106);
    QWidget *panel = panels.panel();
    QCOMPARE(panel->height(), design.height());
    QVERIFY(panel->width() >= design.width());
    QVERIFY(panel->width() == design.width() || panel->width() == panel->sizeHint().width());
    for (auto *child : panel->findChildren<QAbstractButton *>())
        QVERIFY(child->width() >= child->sizeHint().width());
    QScreen *screen = QGuiApplication::primaryScreen();
    QCOMPARE(panels.panel()->pos(),
             *KavrelMeetingPromptPanels::topRightOrigin(KavrelScreenFit::freeArea(screen), panels.panel()->size()));
}

void tst_MeetingPromptPanels::buttonsRunTheirActionsAndAPanelClosesFromItsOwnClick()
{
    KavrelMeetingPromptPanels panels;
    QStringList calls;
    // Each action closes the panel from inside the click, as the store does.
    const auto action = [&](const QString &name) {
        return [&calls, &panels, name] {
            calls.append(name);
            panels.close();
        };
    };
    panels.showMeetingDetected(meeting(u"zoom"_qs, true), action(u"start"_qs), action(u"dismiss"_qs));
    QPointer<QWidget> first = panels.panel();
    button(first, "startListeningButton")->click();
    QVERIFY(!panels.isPanelVisible());
    panels.showMeetingDetected(meeting(u"zoom"_qs, true), action(u"start"_qs), action(u"dismiss"_qs));
    button(panels.panel(), "closeButton")->click();
    panels.showMeetingEnded(meeting(u"zoom"_qs, true), action(u"stop"_qs), action(u"keep"_qs));
    button(panels.panel(), "keepListeningButton")->click();
    panels.showMeetingEnded(meeting(u"zoom"_qs, true), action(u"stop"_qs), action(u"keep"_qs));
    button(panels.panel(), "closeButton")->click();
    panels.showMeetingEnded(meeting(u"zoom"_qs, true), action(u"stop"_qs), action(u"keep"_qs));
    QPointer<QWidget> last = panels.panel();
    // Showing one panel replaces the other.
    panels.showMeetingDetected(meeting(u"zoom"_qs, true), action(u"start"_qs), action(u"dismiss"_qs));
    QVERIFY(last.isNull() || !last->isVisible());
    button(panels.panel(), "startListeningButton")->click();
    QCOMPARE(calls, (QStringList{u"start"_qs, u"dismiss"_qs, u"keep"_qs, u"keep"_qs, u"start"_qs}));
    // Closed panels are deleted once their click has returned.
    QTRY_VERIFY(first.isNull() && last.isNull());
}

// The panel is shown by a child process on the X server: libxkbcommon, which the X11 platform
// loads, reads past a string end that the sanitizer's strict string checks report.
void tst_MeetingPromptPanels::windowManagerKeepsThePanelAboveOnAllDesktopsWithoutFocus()
{
    if (qEnvironmentVariableIsEmpty("KAVREL_TEST_X11"))
        QSKIP("KAVREL_TEST_X11 is not set: run under scripts/test to get a private X server with a window manager");

    // An ordinary window holds the focus first, as a meeting app would: the panel must leave it
    // there. (Without it, the window manager hands the focus to whatever window is left when a
    // window of an earlier test goes away, the panel included.)
    X11WindowList list;
    auto anchor = TestChildProcess::start(u"x11-windows"_qs, {u"Meeting app|300|200|"_qs});
    QVERIFY(anchor);
    QTRY_VERIFY(list.read() && list.read()->activeWindowProcessId == std::optional<qint64>(anchor->processId()));

    QString asanOptions = qEnvironmentVariable("ASAN_OPTIONS");
    asanOptions.replace(u"strict_string_checks=1"_qs, u"strict_string_checks=0"_qs);
    auto child = TestChildProcess::start(u"prompt-panel"_qs, {}, {},
                                         {u"QT_QPA_PLATFORM=xcb"_qs, u"ASAN_OPTIONS="_qs + asanOptions});
    QVERIFY(child);
    const auto windowLine = TestChildProcess::readLineStartingWith(*child, "window ");
    QVERIFY(windowLine);
    const quint32 id = windowLine->mid(7).toUInt();
    QVERIFY(id != 0);

    std::optional<X11Window> seen;
    X11Properties properties;
    const auto has = [&properties](const char *state) {
        return std::find(properties.states.begin(), properties.states.end(), QByteArray(state)) != properties.states.end();
    };
    QDeadlineTimer deadline(BusyMachine::stepLimitMs);
    while (!deadline.hasExpired()) {
        if (const auto snapshot = list.read()) {
            for (const X11Window &window : snapshot->windows) {
                if (window.id == id)
                    seen = window;
            }
        }
        properties = readProperties(id);
        if (seen && has("_NET_WM_STATE_SKIP_TASKBAR") && has("_NET_WM_STATE_ABOVE")
            && has("_NET_WM_STATE_SKIP_PAGER") && properties.desktop == 0xFFFFFFFFu)
            break;
        QTest::qWait(20);
    }
    QVERIFY(seen);
    QCOMPARE(seen->processId, std::optional<qint64>(child->processId()));
    QVERIFY(seen->layer > X11Window::normalLayer);
    QCOMPARE(seen->bounds.height(), 106.0);
    QVERIFY(seen->bounds.width() >= 520);
    QCOMPARE(seen->frameExtents, QMarginsF()); // no frame drawn around it
    // On every desktop (openbox says so by the desktop alone, without a sticky state).
    QCOMPARE(properties.desktop, std::optional<quint32>(0xFFFFFFFFu));
    for (const char *state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                              "_NET_WM_STATE_ABOVE"})
        QVERIFY2(has(state), state);

    // Showing it did not take the focus.
    QVERIFY(TestChildProcess::command(*child, "focus", "focus none"));
    const auto snapshot = list.read();
    QVERIFY(snapshot);
    QCOMPARE(snapshot->activeWindowProcessId, std::optional<qint64>(anchor->processId()));
    TestChildProcess::finish(*child);
    TestChildProcess::finish(*anchor);
}

// The program ends while a panel a screen reader has read is on screen: the detection store closes
// it as it goes, after the event loop has ended. Nothing is read once freed and nothing is left
// behind at exit (the sanitizer ends the child with a report otherwise).
void tst_MeetingPromptPanels::programEndsCleanlyWithAPanelAScreenReaderRead()
{
    auto child = TestChildProcess::start(u"prompt-panel"_qs, {u"screen-reader"_qs}, {}, {u"QT_QPA_PLATFORM=offscreen"_qs});
    QVERIFY(child);
    QVERIFY(TestChildProcess::readLineStartingWith(*child, "window "));
    TestChildProcess::finish(*child);
    const QByteArray errors = child->readAllStandardError();
    QVERIFY2(!errors.contains("Sanitizer"), errors.right(4000).constData());
    QCOMPARE(child->exitStatus(), QProcess::NormalExit);
    QCOMPARE(child->exitCode(), 0);
}

void tst_MeetingPromptPanels::screenshots()
{
    KavrelSymbols::setUsesIconTheme(false);
    for (const auto &variant : Screenshots::variants()) {
        QWidget languageHolder;
        Screenshots::apply(&languageHolder, variant);

        KavrelMeetingPromptPanels panels;
        panels.showMeetingDetected(meeting(u"zoom"_qs, true), {}, {});
        Screenshots::apply(panels.panel(), variant);
        QVERIFY(!Screenshots::write(panels.panel(), u"meeting-detected-panel"_qs, variant).isEmpty());

        panels.showMeetingEnded(meeting(u"Cisco Webex"_qs, false), {}, {});
        Screenshots::apply(panels.panel(), variant);
        QVERIFY(!Screenshots::write(panels.panel(), u"meeting-ended-panel"_qs, variant).isEmpty());
    }
}

// Asks every part of the tree for what a screen reader reads: each answers through an interface
// of the kit's, over the one Qt makes.
static void readAsAScreenReader(QAccessibleInterface *part)
{
    if (!part)
        return;
    part->text(QAccessible::Name);
    part->state();
    for (int i = 0; i < part->childCount(); ++i)
        readAsAScreenReader(part->child(i));
}

// The child role: shows a meeting-detected panel on the X server, says its window id, and
// answers "focus" with whether the program has a focused window. With "screen-reader", a
// screen reader has read the panel before. It ends as the program does: the detection store
// closes its panel once the event loop is over.
static int runPanelChild(int argc, char **argv, bool screenReader)
{
    QApplication app(argc, argv);
    KavrelAccessibleFactory::install();
    KavrelMeetingPromptPanels panels;
    panels.showMeetingDetected(meeting(u"zoom"_qs, true), {}, {});
    if (screenReader)
        readAsAScreenReader(QAccessible::queryAccessibleInterface(panels.panel()));
    std::printf("ready\nwindow %u\n", unsigned(panels.panel()->winId()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app, &input] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        if (QByteArray(buffer, int(got)).contains("focus")) {
            std::printf("%s\n", QGuiApplication::focusWindow() ? "focus taken" : "focus none");
            std::fflush(stdout);
        }
    });
    const int status = app.exec();
    panels.close();
    return status;
}

int main(int argc, char **argv)
{
    if (const auto role = TestChildProcess::childRole(argc, argv); role && role->value(0) == u"prompt-panel"_qs)
        return runPanelChild(argc, argv, role->value(1) == u"screen-reader"_qs);
    if (const auto exitCode = TestChildProcess::runIfChild(argc, argv))
        return *exitCode;
    QApplication app(argc, argv);
    tst_MeetingPromptPanels test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MeetingPromptPanels.moc"

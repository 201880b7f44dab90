// The room a screen gives a window where GNOME's compositor lays its screens out in device pixels:
// what the compositor's display configuration says of its layout, asked on the test services'
// session bus of a stand-in that answers from a thread of its own (the question blocks), and the
// free area of a screen at 200 % in that layout.

#include "kit/widgets/KavrelScreenFit.h"
#include "kit/widgets/KavrelScreenPixels.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <optional>

namespace {

const QString serverConnection = QStringLiteral("fake-display-config");
const QString displayConfigService = QStringLiteral("org.gnome.Mutter.DisplayConfig");
const QString displayConfigPath = QStringLiteral("/org/gnome/Mutter/DisplayConfig");

// GNOME's display configuration as far as the program asks it: its current state, whose last
// part holds the layout mode (or no layout mode, or no answer at all).
class FakeDisplayConfig : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.DisplayConfig")

public:
    FakeDisplayConfig(QDBusConnection bus, std::optional<uint> layoutMode, bool answers)
        : m_bus(std::move(bus)), m_layoutMode(layoutMode), m_answers(answers)
    {
    }

public Q_SLOTS:
    void GetCurrentState(const QDBusMessage &message)
    {
        message.setDelayedReply(true);
        if (!m_answers)
            return;
        QVariantMap properties{{QStringLiteral("legacy-ui-scaling-factor"), 1}};
        if (m_layoutMode)
            properties.insert(QStringLiteral("layout-mode"), *m_layoutMode);
        // (serial, monitors, logical monitors, properties): the program reads the properties.
        m_bus.send(message.createReply(
            {uint(1), QVariant::fromValue(QStringList()), QVariant::fromValue(QStringList()), properties}));
    }

private:
    QDBusConnection m_bus;
    std::optional<uint> m_layoutMode;
    bool m_answers;
};

} // namespace

class tst_KavrelScreenPixels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layoutModeAsTheCompositorSaysIt_data();
    void layoutModeAsTheCompositorSaysIt();
    void freeAreaAtTwiceTheScaleInDevicePixels();
    void cleanup();
};

void tst_KavrelScreenPixels::cleanup()
{
    KavrelScreenPixels::setDevicePixelLayoutForTests(std::nullopt);
    KavrelScreenFit::setFreeAreaTold(true);
}

void tst_KavrelScreenPixels::layoutModeAsTheCompositorSaysIt_data()
{
    QTest::addColumn<bool>("serverThere");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<std::optional<uint>>("layoutMode");
    QTest::addColumn<bool>("devicePixels");
    QTest::newRow("physical layout") << true << true << std::optional<uint>(2) << true;
    QTest::newRow("logical layout") << true << true << std::optional<uint>(1) << false;
    QTest::newRow("no layout mode: the layout before there were two") << true << true << std::optional<uint>() << true;
    QTest::newRow("an unknown mode") << true << true << std::optional<uint>(7) << false;
    QTest::newRow("no compositor on the bus") << false << false << std::optional<uint>() << false;
    QTest::newRow("a compositor that never answers") << true << false << std::optional<uint>(2) << false;
}

void tst_KavrelScreenPixels::layoutModeAsTheCompositorSaysIt()
{
    QFETCH(bool, serverThere);
    QFETCH(bool, answers);
    QFETCH(std::optional<uint>, layoutMode);
    QFETCH(bool, devicePixels);

    QThread serverThread;
    serverThread.start();
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, serverConnection);
    QVERIFY(bus.isConnected());
    auto *server = new FakeDisplayConfig(bus, layoutMode, answers);
    server->moveToThread(&serverThread);
    const auto stop = qScopeGuard([&] {
        bus.unregisterService(displayConfigService);
        bus.unregisterObject(displayConfigPath);
        QDBusConnection::disconnectFromBus(serverConnection);
        QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
    });
    if (serverThere) {
        QVERIFY(bus.registerObject(displayConfigPath, server, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(displayConfigService));
    }

    QCOMPARE(KavrelScreenPixels::compositorLaysOutInDevicePixels(QDBusConnection::sessionBus()), devicePixels);
}

void tst_KavrelScreenPixels::freeAreaAtTwiceTheScaleInDevicePixels()
{
    // The offscreen screen at 200 % (main() below).
    QScreen *screen = QGuiApplication::primaryScreen();
    QCOMPARE(screen->devicePixelRatio(), 2.0);
    const QRect reported = screen->geometry();
    KavrelScreenFit::setFreeAreaTold(false);

    KavrelScreenPixels::setDevicePixelLayoutForTests(false);
    QCOMPARE(KavrelScreenFit::freeArea(screen),
             reported.adjusted(0, KavrelScreenFit::assumedPanelsHeight, 0, 0));

    // Half the reported room, with the band the desktop's top bar takes kept free within it.
    KavrelScreenPixels::setDevicePixelLayoutForTests(true);
    const QRect halved(reported.topLeft(), reported.size() / 2);
    QCOMPARE(KavrelScreenFit::freeArea(screen), halved.adjusted(0, KavrelScreenFit::assumedPanelsHeight, 0, 0));
    // A window as large as the reported screen shrinks to the room there is (the window manager
    // places it).
    QWidget window;
    window.resize(reported.size());
    KavrelScreenFit::keepOnScreen(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize room = KavrelScreenFit::freeArea(screen).size();
    QTRY_VERIFY2(window.frameGeometry().width() <= room.width() && window.frameGeometry().height() <= room.height(),
                 qPrintable(QStringLiteral("%1 x %2 in %3 x %4")
                                .arg(window.frameGeometry().width())
                                .arg(window.frameGeometry().height())
                                .arg(room.width())
                                .arg(room.height())));
}

int main(int argc, char **argv)
{
    // One offscreen screen of 2560 x 1440 device pixels at 200 %, reported in device pixels as
    // GNOME's compositor reports its screens in that layout.
    QTemporaryDir folder;
    const QString configuration = folder.filePath(QStringLiteral("screen.json"));
    QFile file(configuration);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(R"({"windowFrameMargins": true, "screens": [{"name": "scaled", "x": 0, "y": 0, "width": 2560,
            "height": 1440, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2}]})")
               < 0)
        return 2;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + configuration.toLocal8Bit());
    QApplication application(argc, argv);
    tst_KavrelScreenPixels test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_KavrelScreenPixels.moc"

// Another application's window for the tests on a Wayland compositor: it lies over the program's,
// says on its output when the desktop gives it the keyboard or takes it ("active 1", "active 0")
// and each key it hears ("key Escape"), types keys as the user's keyboard does (through the
// compositor's fake input: the compositor gives them to whichever window has its keyboard), and
// asks the compositor for an activation token as a launcher does before it starts a program.
//
// Commands, a line each on its input: "key <evdev code>", "token".

#include "qwayland-fake-input.h"
#include "qwayland-xdg-activation-v1.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QWaylandClientExtensionTemplate>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <cstdio>
#include <unistd.h>
#include <utility>
#include <wayland-client-core.h>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class Activation final : public QWaylandClientExtensionTemplate<Activation>, public QtWayland::xdg_activation_v1
{
public:
    Activation() : QWaylandClientExtensionTemplate<Activation>(1) { initialize(); }
};

class Token final : public QtWayland::xdg_activation_token_v1
{
protected:
    void xdg_activation_token_v1_done(const QString &token) override
    {
        say(QStringLiteral("token ") + token);
        delete this;
    }
};

class FakeInput final : public QWaylandClientExtensionTemplate<FakeInput>, public QtWayland::org_kde_kwin_fake_input
{
public:
    FakeInput() : QWaylandClientExtensionTemplate<FakeInput>(4) { initialize(); }
};

class OtherWindow final : public QWidget
{
public:
    OtherWindow()
    {
        setWindowTitle(QStringLiteral("Чужое окно"));
        setFocusPolicy(Qt::StrongFocus);
        // Wholly opaque, as most applications' windows are, with no frame of Qt's own around it
        // (a frame's shadow is translucent): a compositor knows that nothing beneath shows, and
        // GNOME's stops drawing what it covers.
        setWindowFlag(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAutoFillBackground(true);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Escape:
            say(QStringLiteral("key Escape"));
            break;
        case Qt::Key_Space:
            say(QStringLiteral("key Space"));
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            say(QStringLiteral("key Return"));
            break;
        default:
            say(QStringLiteral("key ") + QString::number(event->key()));
        }
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    OtherWindow window;
    Activation activation;
    FakeInput fakeInput;
    bool authenticated = false;

    QObject::connect(&app, &QGuiApplication::focusWindowChanged, &window, [](QWindow *focus) {
        say(focus ? QStringLiteral("active 1") : QStringLiteral("active 0"));
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (got <= 0) {
            QCoreApplication::quit();
            return;
        }
        for (const QByteArray &line : QByteArray(buffer, int(got)).split('\n')) {
            if (line == "token" && activation.isActive()) {
                auto *surface = static_cast<wl_surface *>(
                    QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", window.windowHandle()));
                auto *token = new Token;
                token->init(activation.get_activation_token());
                if (surface)
                    token->set_surface(surface);
                token->commit();
            } else if (line.startsWith("key ") && fakeInput.isActive()) {
                if (!std::exchange(authenticated, true))
                    fakeInput.authenticate(QStringLiteral("kavrel tests"), QStringLiteral("types as the user"));
                const uint32_t code = line.mid(4).toUInt();
                fakeInput.keyboard_key(code, 1);
                fakeInput.keyboard_key(code, 0);
                wl_display_flush(static_cast<wl_display *>(
                    QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display")));
            }
        }
    });
    window.showMaximized();
    return app.exec();
}

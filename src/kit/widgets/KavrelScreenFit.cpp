#include "kit/widgets/KavrelScreenFit.h"

#include "kit/widgets/KavrelApplicationSignal.h"
#include "kit/widgets/KavrelScreenPixels.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// The decorations around a window: what the window manager reports, else what it reported
// while the window was last on the screen (a hidden window has none), else a title bar.
QMargins decorations(const QWidget *window, const QMargins &reported)
{
    const QWindow *handle = window->windowHandle();
    const QMargins known = handle ? handle->frameMargins() : QMargins();
    if (!known.isNull())
        return known;
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return QMargins();
    if (!reported.isNull())
        return reported;
    return QMargins(0, KavrelScreenFit::assumedTitleBarHeight, 0, 0);
}

// Lays the window's content out at once, from the innermost layouts outwards. Content that
// lowered its minimum for the screen tells only the layout it sits in; each layout passes that
// one level up on a later turn of the event loop, so the window's own layout would hold the
// window at the old minimum for as many turns as its content is deep.
void settleLayouts(QWidget *window)
{
    const QList<QWidget *> inside = window->findChildren<QWidget *>();
    // Children come after their parents in the list.
    for (auto it = inside.crbegin(); it != inside.crend(); ++it) {
        QWidget *widget = *it;
        if (widget->layout() && widget->window() == window)
            widget->layout()->activate();
    }
    if (window->layout())
        window->layout()->activate();
}

QRect availableGeometry(const QWidget *widget)
{
    QScreen *screen = widget->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? KavrelScreenFit::freeArea(screen) : QRect();
}

std::optional<bool> freeAreaTold;

// Where the compositor places the windows (Wayland), the program cannot move one: a window that
// grew on the screen it was carried to would grow past that screen's edge from wherever the
// compositor put it. There it keeps the size it came with (its content showed whole at that size
// on the screen it left) until it is shown afresh, when the compositor places it anew; the user may
// still make it larger.
const char *heldSizeProperty = "kavrelSizeHeldOnScreen";

bool compositorPlacesWindows()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The program's window that last held the keyboard: the compositor opens a new window on the
// screen the user works on, which it tells the program nothing of (the program learns the pointer
// only over its own windows), and that window's screen is where the user worked last.
QPointer<QWidget> lastActiveWindow;

// The size `window` came to `screen` with, where it is held at it; invalid where it is not.
QSize heldSize(const QWidget *window, const QScreen *screen)
{
    const QVariantList held = window->property(heldSizeProperty).toList();
    if (held.size() != 2 || held.at(0).value<QObject *>() != screen)
        return QSize();
    return held.at(1).toSize();
}

} // namespace

void KavrelScreenFit::setFreeAreaTold(bool told)
{
    freeAreaTold = told;
}

QRect KavrelScreenFit::freeArea(const QScreen *screen)
{
    const QRect available = KavrelScreenPixels::inProgramPixels(screen, screen->availableGeometry());
    const QRect whole = KavrelScreenPixels::inProgramPixels(screen, screen->geometry());
    if (!freeAreaTold) {
        // An X11 client of a Wayland desktop (XWayland) learns a free area only where the
        // compositor's window manager writes one, which some do not.
        const QString platform = QGuiApplication::platformName();
        const bool waylandSession = qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
                                    || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
        freeAreaTold = !platform.startsWith(QLatin1String("wayland"))
                       && !(platform == QLatin1String("xcb") && waylandSession);
    }
    if (*freeAreaTold || available != whole || available.height() <= 2 * assumedPanelsHeight)
        return available;
    return available.adjusted(0, assumedPanelsHeight, 0, 0);
}

KavrelScreenFit::KavrelScreenFit(QWidget *widget) : QObject(widget), m_widget(widget)
{
    setObjectName(QStringLiteral("KavrelScreenFit"));
    widget->installEventFilter(this);
}

KavrelScreenFit *KavrelScreenFit::of(QWidget *widget)
{
    if (auto *existing = widget->findChild<KavrelScreenFit *>(QStringLiteral("KavrelScreenFit"), Qt::FindDirectChildrenOnly))
        return existing;
    return new KavrelScreenFit(widget);
}

int KavrelScreenFit::titleBarWidth(const QString &title)
{
    // The icon and three buttons of a title bar, with the gaps around the title.
    constexpr int decorations = 4 * 24 + 2 * 16;
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + decorations;
}

void KavrelScreenFit::keepTitleWhole(QWidget *questionBox)
{
    // A question box fits itself to its texts: its main text is held wide enough for the title.
    if (auto *text = questionBox->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        text->setMinimumWidth(titleBarWidth(questionBox->windowTitle()));
}

QSize KavrelScreenFit::boundedMinimum(QSize wanted, QSize room)
{
    if (room.isEmpty())
        return wanted;
    return wanted.boundedTo(room).expandedTo(QSize(0, 0));
}

QRect KavrelScreenFit::placedInside(const QRect &frame, const QRect &available)
{
    if (available.isEmpty())
        return frame;
    QRect placed(frame.topLeft(), frame.size().boundedTo(available.size()));
    placed.moveLeft(std::clamp(placed.left(), available.left(), available.right() + 1 - placed.width()));
    placed.moveTop(std::clamp(placed.top(), available.top(), available.bottom() + 1 - placed.height()));
    return placed;
}

void KavrelScreenFit::setMinimumSize(QWidget *widget, QSize wanted)
{
    KavrelScreenFit *fit = of(widget);
    fit->m_wantedMinimum = wanted;
    fit->m_boundsMinimum = true;
    fit->applyMinimum();
}

void KavrelScreenFit::keepOnScreen(QWidget *window)
{
    KavrelScreenFit *fit = of(window);
    fit->m_keepsWindowOnScreen = true;
    if (!window->isVisible())
        return;
    // Kept from now on, it follows its screen as if it had been kept since it was shown.
    fit->followScreen();
    fit->m_wasOnScreen = fit->m_wasOnScreen || fit->isOnScreen();
    fit->fitWindow(fit->isOnScreen() ? Placement::inside : Placement::asPlaced);
}

bool KavrelScreenFit::isOnScreen() const
{
    // Until it is mapped, the window manager may still be placing it.
    return m_widget && m_widget->isVisible() && m_handle && m_handle->isExposed();
}

QSize KavrelScreenFit::room() const
{
    const QRect available = availableGeometry(m_widget);
    if (available.isEmpty())
        return QSize();
    const QWidget *window = m_widget->window();
    const QMargins frame = decorations(window, m_reportedDecorations);
    QSize room = available.size().shrunkBy(frame);
    if (const QSize held = heldSize(window, window->screen()); held.isValid())
        room = room.boundedTo(held);
    if (m_widget != window) {
        const QPoint offset = m_widget->mapTo(window, QPoint(0, 0));
        room -= QSize(std::max(0, offset.x()), std::max(0, offset.y()));
    }
    return room.expandedTo(QSize(1, 1));
}

void KavrelScreenFit::applyMinimum()
{
    if (!m_widget)
        return;
    m_fittedDecorations = decorations(m_widget->window(), m_reportedDecorations);
    if (m_boundsMinimum)
        m_widget->setMinimumSize(boundedMinimum(m_wantedMinimum, room()));
}

void KavrelScreenFit::fitWindow(Placement placement, QRect wanted)
{
    QWidget *window = m_widget;
    if (!window || !window->isWindow())
        return;
    // The window manager sizes a maximized or full-screen window to its monitor, wherever it
    // takes it; a resize from here would end that state.
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const QRect available = availableGeometry(window);
    if (available.isEmpty())
        return;
    const QMargins frame = decorations(window, m_reportedDecorations);
    m_fittedDecorations = frame;
    // Its content may have just changed its own minimum for this screen.
    settleLayouts(window);
    const QRect content = available - frame;
    QRect asked = wanted.isValid() ? wanted : window->geometry();
    // Never below its least size, which the platform can pass by as it hands the window between
    // screens of different scales.
    asked.setSize(asked.size().expandedTo(window->minimumSize()));
    const QRect placed = placedInside(asked, content);
    // Qt places a dialog itself once it is shown (over its parent, or in the middle of the
    // screen), without knowing its frame, and does not count that as a place chosen for it: at
    // 200 % a sheet as tall as the screen's free area went past its edge by its frame. Once it
    // is on the screen, framed, it is moved inside like any window the program placed.
    const bool placedByProgram = window->testAttribute(Qt::WA_Moved) || (qobject_cast<const QDialog *>(window) && isOnScreen());
    if (placement == Placement::asPlaced && !placedByProgram) {
        // Nobody chose a place for it: the window manager places it, inside the screen once it fits.
        if (placed.size() != window->size())
            window->resize(placed.size());
        return;
    }
    if (placed != window->geometry())
        window->setGeometry(placed);
}

void KavrelScreenFit::refitForDecorations()
{
    if (!m_widget || !m_widget->isVisible() || decorations(m_widget->window(), m_reportedDecorations) == m_fittedDecorations)
        return;
    // A maximized or full-screen window drops or changes its frame; the window manager sizes it.
    if (m_widget->window()->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    refitForScreen();
}

void KavrelScreenFit::followScreen()
{
    if (m_followsScreen || !m_widget || !m_widget->window()->windowHandle())
        return;
    m_followsScreen = true;
    // The window manager reports the decorations some time after the window is mapped, with
    // no event of their own; it moves or resizes the window as it frames it.
    if (m_widget->window() != m_widget)
        m_widget->window()->installEventFilter(this);
    m_handle = m_widget->window()->windowHandle();
    m_handle->installEventFilter(this);
    connect(m_handle, &QWindow::screenChanged, this, [this](QScreen *screen) {
        followFreeArea(screen);
        // Carried onto another screen by the user, it comes wholly inside that screen's free
        // area, moved no further than that takes: a window manager that tells of the move
        // before the window is let go moves it on with the pointer. Left by a screen that went
        // away, it is moved once it has its new one.
        const Placement placement = isOnScreen() ? Placement::inside : Placement::asPlaced;
        QWidget *window = m_widget->window();
        // The first of the window's fits to hear of the move holds it, before any grows it.
        // (Where the compositor lays the screens out in device pixels, GNOME's default, the
        // platform hands the window over at its size in device pixels, twice as large as it
        // showed coming from 200 %: the refit below measures it anew, and holding that size
        // would keep it past the screen's edge.)
        if (compositorPlacesWindows() && !KavrelScreenPixels::laysOutInDevicePixels() && isOnScreen() && screen
            && window->property(heldSizeProperty).toList().value(0).value<QObject *>() != screen)
            window->setProperty(heldSizeProperty, QVariantList{QVariant::fromValue<QObject *>(screen), window->size()});
        // Between screens of different scales the platform keeps the window's size in device
        // pixels: it would come to a screen at 200 % at half its size, below what its content
        // needs. It keeps the size it had, as measured here before the platform hands it over.
        const QSize size = m_widget->size();
        // Its least size for the new screen goes to the window manager at once, before the
        // platform sends on the move that brought it there: the window manager holds the moved
        // window within it, and no later change of it crosses that move.
        applyNewScreenMinimums();
        m_limitsAwaitScale = true;
        // A question or sheet not on the screen yet is being placed by Qt over its parent, and
        // fitted once it is on the screen: a refit now would act on the platform's reports of a
        // window being framed, which under X11 with a scale for each screen may still have it on
        // another screen, at another scale, and send it there.
        if (m_awaitsPlacement && m_widget->parentWidget() && !compositorPlacesWindows())
            return;
        QMetaObject::invokeMethod(this, [this, placement, size] { refitForNewScreen(placement, size); }, Qt::QueuedConnection);
    });
    followFreeArea(m_handle->screen());
    KavrelApplicationSignal::connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen *gone) {
        if (!m_keepsWindowOnScreen || !m_widget || !m_widget->isVisible()
            || !m_widget->frameGeometry().intersects(gone->geometry()))
            return;
        // After the signal the window is handed to a remaining screen.
        QMetaObject::invokeMethod(this, &KavrelScreenFit::refitForLostScreen, Qt::QueuedConnection);
    });
}

void KavrelScreenFit::followFreeArea(QScreen *screen)
{
    disconnect(m_freeAreaConnection);
    // A resolution change, or a panel that takes more room, shrinks the screen's free area under
    // a window that is already open; it would stay partly off the screen until shown again.
    if (screen)
        m_freeAreaConnection = KavrelApplicationSignal::connect(screen, &QScreen::availableGeometryChanged, this,
                                                                [this](const QRect &) { refitForFreeArea(); });
}

void KavrelScreenFit::refitForFreeArea()
{
    // The window manager sizes a maximized or full-screen window itself.
    if (!m_widget || !m_widget->isVisible()
        || (m_widget->window()->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    applyMinimum();
    if (!m_keepsWindowOnScreen)
        return;
    applyMinimumsWithin();
    // A window the free area squeezed takes back what it had once the area allows it (a panel
    // that came and went), unless it was moved or resized since.
    QWidget *window = m_widget;
    if (m_geometryBeforeSqueeze.isValid() && window->geometry() != m_squeezedGeometry)
        m_geometryBeforeSqueeze = QRect();
    const QRect wanted = m_geometryBeforeSqueeze.isValid() ? m_geometryBeforeSqueeze : window->geometry();
    // Wherever it was placed, it has its place on the screen by now: it moves inside the
    // smaller area too.
    fitWindow(Placement::inside, wanted);
    if (window->geometry() == wanted) {
        m_geometryBeforeSqueeze = QRect();
    } else {
        m_geometryBeforeSqueeze = wanted;
        m_squeezedGeometry = window->geometry();
    }
}

void KavrelScreenFit::applyMinimumsWithin()
{
    // The window's layout holds it at its content's minimum: each content's own fit may not
    // have heard of the change yet.
    for (KavrelScreenFit *content : m_widget->findChildren<KavrelScreenFit *>())
        content->applyMinimum();
}

void KavrelScreenFit::refitForLostScreen()
{
    if (!m_widget || !m_widget->isVisible()
        || (m_widget->window()->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    // What a smaller free area once squeezed it from lay on a screen that is gone.
    m_geometryBeforeSqueeze = QRect();
    applyMinimum();
    applyMinimumsWithin();
    fitWindow(Placement::inside);
}

void KavrelScreenFit::refitForScreen(Placement placement)
{
    applyMinimum();
    if (m_keepsWindowOnScreen)
        fitWindow(placement);
}

void KavrelScreenFit::applyNewScreenMinimums()
{
    applyMinimum();
    if (!m_keepsWindowOnScreen)
        return;
    // Contents that follow the screen on their own may hear of it after the window: its layout
    // would hold it at their least sizes for the screen it left.
    applyMinimumsWithin();
    settleLayouts(m_widget);
    resendSizeLimits();
}

void KavrelScreenFit::refitForNewScreen(Placement placement, QSize size)
{
    if (!m_widget)
        return;
    applyNewScreenMinimums();
    if (m_keepsWindowOnScreen)
        fitWindow(placement, QRect(m_widget->geometry().topLeft(), size));
}

// A question or sheet comes over its parent, which Qt sees to as it shows it. Under X11 with a
// scale for each screen, on a busy machine, the platform's late reports of the window being
// framed can hand it to another screen on the way (its place read as the screen's corner, at the
// other scale); it goes back over its parent once it is on the screen.
bool KavrelScreenFit::returnOverParent()
{
    QWidget *window = m_widget;
    QWidget *parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (!m_keepsWindowOnScreen || !parent || !parent->isVisible() || compositorPlacesWindows() || !parent->screen()
        || !window->windowHandle() || parent->screen() == window->screen())
        return false;
    window->windowHandle()->setScreen(parent->screen());
    applyMinimum();
    QRect over(QPoint(), window->size());
    over.moveCenter(parent->geometry().center());
    fitWindow(Placement::inside, over);
    return true;
}

void KavrelScreenFit::resendSizeLimits()
{
    // The platform hands the window manager a window's least and largest sizes in the device
    // pixels of the screen the window is on when they are set, and keeps them when it goes to a
    // screen of another scale (X11 with a scale for each screen, GNOME's compositor): back from
    // a screen at 200 %, the window would be held at twice its least size. Any change of them
    // sends them all again, for the screen it is on now.
    QWindow *handle = m_widget->windowHandle();
    if (!handle)
        return;
    const QSize least = handle->minimumSize();
    handle->setMinimumSize(least.width() > 0 ? least - QSize(1, 0) : QSize(1, least.height()));
    handle->setMinimumSize(least);
}

void KavrelScreenFit::returnToPlace()
{
    applyMinimum();
    fitWindow(Placement::inside);
    // Shown again without a place of its own, the window manager would place it anew (openbox
    // in the top-left corner), wherever the user had put it.
    if (m_handle)
        m_handle->setGeometry(m_widget->geometry());
}

bool KavrelScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && event->type() == QEvent::Show) {
        // Shown afresh, it is placed anew: by the compositor where that places windows, on the
        // screen the user works on, whose free area it is fitted to.
        if (!event->spontaneous() && m_widget->isWindow()) {
            m_widget->setProperty(heldSizeProperty, QVariant());
            QWidget *active = lastActiveWindow;
            if (compositorPlacesWindows() && !m_widget->parentWidget() && !isOnScreen() && active && active != m_widget
                && active->screen() && active->screen() != m_widget->screen())
                m_widget->setScreen(active->screen());
        }
        // The window's place and decorations are known by now (or assumed); the screen may
        // not be the one the widget was made for.
        // Shown again by the program; a window restored from minimized is shown by the window
        // manager, in its place.
        if (m_keepsWindowOnScreen && m_wasOnScreen && !m_widget->parentWidget() && !event->spontaneous()
            && !(m_widget->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
            returnToPlace();
        else
            refitForScreen();
        followScreen();
        m_awaitsPlacement = qobject_cast<const QDialog *>(m_widget.data()) != nullptr;
    } else if (watched == m_handle && event->type() == QEvent::Expose && m_handle->isExposed()) {
        m_wasOnScreen = true;
        // Drawn on the screen it came to, at that screen's scale: GNOME's compositor counts the
        // least and largest sizes it gets from now on at that scale, where those sent as the window
        // arrived may have been counted at the scale of the screen it left (back from 200 %, a
        // resize then stopped at twice the least height).
        if (std::exchange(m_limitsAwaitScale, false))
            QMetaObject::invokeMethod(this, [this] { if (m_widget) resendSizeLimits(); }, Qt::QueuedConnection);
        // Qt placed the dialog as it was shown; whether the window manager has told its frame by
        // now or tells it later, it is moved inside now that it is on the screen.
        if (std::exchange(m_awaitsPlacement, false) && !returnOverParent())
            refitForScreen();
    } else if (m_widget && watched == m_widget->window()
               && (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::WindowActivate)) {
        if (isOnScreen() && !m_handle->frameMargins().isNull())
            m_reportedDecorations = m_handle->frameMargins();
        if (event->type() == QEvent::WindowActivate)
            lastActiveWindow = m_widget->window();
        refitForDecorations();
    }
    return QObject::eventFilter(watched, event);
}

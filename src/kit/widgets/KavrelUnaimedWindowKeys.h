#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <optional>

class QKeyEvent;
class QWidget;
class QWindow;

// A window the program shows on its own account (the mini window, a meeting prompt, a window
// brought back without being asked for) must not take the keyboard from the application the user
// is in. A Wayland compositor hands the keyboard to every window it maps all the same, GNOME's and
// KDE's alike, and the keys the user types for the other application then land here: Escape would
// expand the mini window, Space stop the meeting. So no key acts in such a window, shortcuts
// included, until the user has aimed at it:
// - a press of the pointer in it, or the pointer moving across it (a window mapped under a
//   resting pointer is entered, and may hear a move where the pointer lies);
// - the keyboard coming to it from the user: an activation that is not the one the compositor
//   hands a window as it maps it, which comes within `handedWithin` of the window reaching the
//   screen;
// - the program bringing it forward because the user asked for it (take()).
// An X11 window manager gives no keyboard to a window mapped without activation: there every
// activation is the user's. Main thread only.
class KavrelUnaimedWindowKeys final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds handedWithin{2000};
    // How far the pointer moves before it counts as the user's.
    static constexpr int pointerMoveDistance = 4;

    // The top-level `window` is mapped on the program's own account: its keys are held back
    // until the user aims at it.
    static void holdUntilAimed(QWidget *window);
    // The user asked for the top-level `window`: its keys act.
    static void take(QWidget *window);
    // Whether keys reaching the top-level `window` now are held back.
    static bool isHeldBack(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit KavrelUnaimedWindowKeys(QObject *parent);
    static KavrelUnaimedWindowKeys *instance(bool create);

    struct Unaimed
    {
        QPointer<QWindow> window;
        // Since the window reached the screen (it is exposed); invalid before.
        QElapsedTimer onScreen;
        bool handedKeyboard = false;
        std::optional<QPoint> firstPointer;
    };

    Unaimed *find(const QWindow *window);
    void aim(const QWindow *window);
    void arrive(QWindow *window);
    bool holdsKey(QEvent *event);
    void followPointer(QWindow *window, QPoint global);

    QList<Unaimed> m_unaimed;
    // Keys held back whose release has not come yet.
    QSet<int> m_heldBack;
};

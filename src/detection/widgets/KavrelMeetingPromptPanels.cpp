/*
 * Shows the meeting prompts as floating panels near the top right of the primary screen, one at a
 * time. Each show call closes the current panel, builds a view that holds the callbacks, and wraps
 * it in a panel of that view's size. present() then places the panel, raises it without taking
 * focus, and keeps it above on all desktops. Closed panels are hidden and scheduled for deletion,
 * and are kept as guarded pointers so the destructor can delete any that the event loop has not
 * reached.
 */
#include "detection/widgets/KavrelMeetingPromptPanels.h"

#include "detection/widgets/KavrelMeetingDetectedPanelView.h"
#include "detection/widgets/KavrelMeetingEndedPanelView.h"
#include "detection/widgets/KavrelMeetingPromptPanel.h"
#include "kit/widgets/KavrelScreenFit.h"
#include "kit/widgets/KavrelWindowFront.h"
#include "platform/X11WindowHints.h"

#include <QGuiApplication>
#include <QScreen>

KavrelMeetingPromptPanels::~KavrelMeetingPromptPanels()
{
    // The current panel and any still waiting for deleteLater are deleted here. QPointer gives
    // null for panels already gone, and deleting null does nothing.
    delete m_panel.data();
    for (const QPointer<KavrelMeetingPromptPanel> &closing : std::as_const(m_closing))
        delete closing.data();
}

void KavrelMeetingPromptPanels::showMeetingDetected(const DetectedMeeting &meeting,
                                                    std::function<void()> startListening,
                                                    std::function<void()> dismiss)
{
    close();
    auto *view = new KavrelMeetingDetectedPanelView(meeting, std::move(startListening), std::move(dismiss));
    present(new KavrelMeetingPromptPanel(KavrelMeetingDetectedPanelView::panelSize, view));
}

void KavrelMeetingPromptPanels::showMeetingEnded(const DetectedMeeting &meeting,
                                                 std::function<void()> finishRecording,
                                                 std::function<void()> keepRecording)
{
    close();
    auto *view = new KavrelMeetingEndedPanelView(meeting, std::move(finishRecording), std::move(keepRecording));
    present(new KavrelMeetingPromptPanel(KavrelMeetingEndedPanelView::panelSize, view));
}

void KavrelMeetingPromptPanels::present(KavrelMeetingPromptPanel *panel)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen the first screen is used. With no screen at all, the panel keeps
    // the position it was given.
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().constFirst();
    // Below a desktop's top bar where the platform does not tell the free area (XWayland).
    const auto available = screen ? std::optional<QRect>(KavrelScreenFit::freeArea(screen)) : std::nullopt;
    if (const auto origin = topRightOrigin(available, panel->size()))
        panel->move(*origin);
    // Beside the meeting, never in its place: no key typed for the meeting acts in the panel.
    KavrelWindowFront::bringForward(panel, KavrelWindowFront::Focus::leave);
    // The window id is taken after the panel has been brought forward.
    X11WindowHints::keepOnAllDesktopsAbove(quint32(panel->winId()));
    m_panel = panel;
}

void KavrelMeetingPromptPanels::close()
{
    if (!m_panel)
        return;
    // The panel may be closing from one of its own buttons' clicks: it goes once that returns.
    m_panel->hide();
    m_panel->deleteLater();
    // Pointers to panels already deleted are dropped before the closing panel is added, so the
    // list does not grow across prompts.
    m_closing.removeIf([](const QPointer<KavrelMeetingPromptPanel> &closing) { return closing.isNull(); });
    m_closing.append(m_panel);
    m_panel = nullptr;
}

bool KavrelMeetingPromptPanels::isPanelVisible() const
{
    // False after close(), even while a hidden panel is still waiting to be deleted.
    return m_panel && m_panel->isVisible();
}

QWidget *KavrelMeetingPromptPanels::panel() const
{
    return m_panel.data();
}

std::optional<QPoint> KavrelMeetingPromptPanels::topRightOrigin(const std::optional<QRect> &availableGeometry,
                                                                QSize panelSize)
{
    if (!availableGeometry)
        return std::nullopt;
    const QRect &area = *availableGeometry;
    // For example, a free area at (0, 32) of 1920 by 1048 with a 400-wide panel gives (0 + 1920 −
    // 400 − 24, 32 + 18) = (1496, 50).
    return QPoint(area.x() + area.width() - panelSize.width() - 24, area.y() + 18);
}

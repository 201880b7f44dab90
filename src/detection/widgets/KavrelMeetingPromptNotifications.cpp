/*
 * Shows the meeting prompts as desktop notifications, keeping a panels presenter to fall back on.
 * Each show call builds a notification and a Prompt holding its callbacks keyed by button, closes
 * any earlier prompt, and keeps the new one with the handle the service returned, so at most one
 * prompt is pending. The service's button, close and failure signals each take the prompt by
 * handle. A signal for an older or already answered notification therefore finds nothing.
 * Otherwise the signal runs the button's action, the close callback or the panel fallback. close()
 * withdraws the notification and closes any panel.
 */
#include "detection/widgets/KavrelMeetingPromptNotifications.h"

#include "localization/KavrelLocalizationStore.h"
#include "platform/WaylandCompositor.h"

#include <QStringList>

// These keys are sent as the notification's action identifiers, come back through actionInvoked,
// and index Prompt::actions.
const QString KavrelMeetingPromptNotifications::startListeningKey = QStringLiteral("start-listening");
const QString KavrelMeetingPromptNotifications::keepListeningKey = QStringLiteral("keep-listening");
const QString KavrelMeetingPromptNotifications::stopListeningKey = QStringLiteral("stop-listening");

std::unique_ptr<MeetingPromptPresenter> KavrelMeetingPromptNotifications::forThisSession(std::unique_ptr<MeetingPromptPresenter> panels)
{
    // Where the compositor does not hand mapped windows the keyboard, the panels are returned as
    // they are and no notification object is made.
    if (!WaylandCompositor::handsMappedWindowsTheKeyboard())
        return panels;
    return std::make_unique<KavrelMeetingPromptNotifications>(std::make_unique<KavrelDesktopNotifications>(), std::move(panels));
}

// Every connection uses the notifications object as its context, so the connections go when that
// object is destroyed.
KavrelMeetingPromptNotifications::KavrelMeetingPromptNotifications(std::unique_ptr<KavrelDesktopNotifications> notifications,
                                                       std::unique_ptr<MeetingPromptPresenter> panels)
    : m_notifications(std::move(notifications)), m_panels(std::move(panels))
{
    // The actions run last: each may close or replace the prompt.
    QObject::connect(m_notifications.get(), &KavrelDesktopNotifications::actionInvoked, m_notifications.get(),
                     [this](quint64 handle, const QString &key) {
                         // The prompt is taken first, so the closed signal that the close below
                         // may bring finds no prompt and does not also run the close callback.
                         const std::optional<Prompt> prompt = take(handle);
                         if (!prompt)
                             return;
                         // The service may keep a notification whose button was pressed.
                         m_notifications->close(handle);
                         // An unknown key gives an empty function from QHash::value, which is
                         // skipped.
                         if (const auto action = prompt->actions.value(key))
                             action();
                     });
    QObject::connect(m_notifications.get(), &KavrelDesktopNotifications::closed, m_notifications.get(),
                     [this](quint64 handle, KavrelDesktopNotifications::ClosedReason reason) {
                         // A close that this object asked for has already cleared the prompt, so
                         // only a close from elsewhere reaches the callback.
                         const std::optional<Prompt> prompt = take(handle);
                         // Expired, it was answered by nobody: no cooldown of the user's.
                         if (prompt && reason == KavrelDesktopNotifications::ClosedReason::dismissed && prompt->closedByUser)
                             prompt->closedByUser();
                     });
    QObject::connect(m_notifications.get(), &KavrelDesktopNotifications::failed, m_notifications.get(), [this](quint64 handle) {
        // A notification that could not be shown is replaced by a panel with the same meeting and
        // callbacks. From then on isPanelVisible goes by the panel.
        if (const std::optional<Prompt> prompt = take(handle))
            prompt->showPanel();
    });
}

KavrelMeetingPromptNotifications::~KavrelMeetingPromptNotifications()
{
    // Withdraws any pending notification and closes any panel before the members are destroyed.
    close();
}

void KavrelMeetingPromptNotifications::showMeetingDetected(const DetectedMeeting &meeting,
                                                     std::function<void()> startListening,
                                                     std::function<void()> dismiss)
{
    const KavrelLocalizationStore &texts = KavrelLocalizationStore::shared();
    KavrelDesktopNotifications::Notification notification;
    notification.summary = texts.localized(QStringLiteral("Meeting detected"));
    // The body is the meeting's name, plus a second line when its audio output is active.
    QStringList lines{meeting.displayName()};
    if (meeting.isAudioOutputActive)
        lines.append(texts.localized(QStringLiteral("Meeting audio is active")));
    notification.body = lines.join(QLatin1Char('\n'));
    // There is a single button. Dismissing is done by closing the notification, which calls
    // `dismiss`.
    notification.actions = {{startListeningKey, texts.localized(QStringLiteral("Start Listening"))}};

    Prompt prompt;
    prompt.actions.insert(startListeningKey, startListening);
    prompt.closedByUser = dismiss;
    // The fallback holds copies of the meeting and both callbacks, because it can run long after
    // this call has returned.
    prompt.showPanel = [this, meeting, startListening, dismiss] {
        m_panels->showMeetingDetected(meeting, startListening, dismiss);
    };
    present(notification, std::move(prompt));
}

void KavrelMeetingPromptNotifications::showMeetingEnded(const DetectedMeeting &meeting,
                                                  std::function<void()> finishRecording,
                                                  std::function<void()> keepRecording)
{
    const KavrelLocalizationStore &texts = KavrelLocalizationStore::shared();
    KavrelDesktopNotifications::Notification notification;
    notification.summary = texts.localized(QStringLiteral("Meeting ended?"));
    notification.body = meeting.displayName() + QLatin1Char('\n')
                        + texts.localized(QStringLiteral("КАВРЕЛ is still listening."));
    notification.actions = {{keepListeningKey, texts.localized(QStringLiteral("Keep Listening"))},
                            {stopListeningKey, texts.localized(QStringLiteral("Stop Listening"))}};

    Prompt prompt;
    prompt.actions.insert(keepListeningKey, keepRecording);
    prompt.actions.insert(stopListeningKey, finishRecording);
    // Closing the ended-meeting notification keeps recording, the same as its Keep Listening
    // button.
    prompt.closedByUser = keepRecording;
    prompt.showPanel = [this, meeting, finishRecording, keepRecording] {
        m_panels->showMeetingEnded(meeting, finishRecording, keepRecording);
    };
    present(notification, std::move(prompt));
}

void KavrelMeetingPromptNotifications::present(KavrelDesktopNotifications::Notification notification, Prompt prompt)
{
    // Any earlier notification and any panel are closed first, so only the latest prompt can
    // answer.
    close();
    // Like the panel, it waits for the user's answer, beside a full-screen meeting too.
    notification.staysUntilAnswered = true;
    // The returned handle is stored with the prompt, and every later signal is matched against it.
    prompt.handle = m_notifications->show(notification);
    m_prompt = std::move(prompt);
}

void KavrelMeetingPromptNotifications::close()
{
    // The prompt is cleared before the service is told to close it, so the closed signal that
    // follows finds nothing and runs no callback.
    if (m_prompt)
        m_notifications->close(std::exchange(m_prompt, std::nullopt)->handle);
    m_panels->close();
}

bool KavrelMeetingPromptNotifications::isPanelVisible() const
{
    // True from show until the prompt is answered, failed or withdrawn, even before the service
    // displays it; otherwise true while a fallback panel is visible.
    return m_prompt.has_value() || m_panels->isPanelVisible();
}

std::optional<KavrelMeetingPromptNotifications::Prompt> KavrelMeetingPromptNotifications::take(quint64 handle)
{
    // A handle other than the current prompt's leaves the prompt in place.
    if (!m_prompt || m_prompt->handle != handle)
        return std::nullopt;
    return std::exchange(m_prompt, std::nullopt);
}

#pragma once

#include "detection/MeetingPromptPresenter.h"
#include "kit/widgets/KavrelDesktopNotifications.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

// The meeting prompts as the desktop's notifications, for a session whose compositor hands the
// keyboard to every window it maps (GNOME natively under Wayland): a prompt panel would take it
// from the meeting there, where the desktop's notification banner never does. A notification
// carries the panel's texts and buttons, stays until it is answered, and its own close is the
// panel's close button; closing the prompt withdraws it. Where no notification service answers,
// the panels show the prompt after all. Main thread only.
class KavrelMeetingPromptNotifications final : public MeetingPromptPresenter
{
public:
    // The keys of the notifications' buttons.
    static const QString startListeningKey;
    static const QString keepListeningKey;
    static const QString stopListeningKey;

    // The prompts for the session the program runs in: notifications where the compositor hands
    // a mapped window the keyboard, `panels` everywhere else.
    static std::unique_ptr<MeetingPromptPresenter> forThisSession(std::unique_ptr<MeetingPromptPresenter> panels);

    KavrelMeetingPromptNotifications(std::unique_ptr<KavrelDesktopNotifications> notifications,
                               std::unique_ptr<MeetingPromptPresenter> panels);
    ~KavrelMeetingPromptNotifications() override;

    void showMeetingDetected(const DetectedMeeting &meeting, std::function<void()> startListening,
                             std::function<void()> dismiss) override;
    void showMeetingEnded(const DetectedMeeting &meeting, std::function<void()> finishRecording,
                          std::function<void()> keepRecording) override;
    void close() override;
    // A notification counts from when it is asked for until it is answered or withdrawn.
    bool isPanelVisible() const override;

private:
    struct Prompt
    {
        quint64 handle = 0;
        QHash<QString, std::function<void()>> actions;
        // The user closed the notification.
        std::function<void()> closedByUser;
        // Shows the same prompt as a panel.
        std::function<void()> showPanel;
    };

    void present(KavrelDesktopNotifications::Notification notification, Prompt prompt);
    // The prompt, taken off: it is answered or gone.
    std::optional<Prompt> take(quint64 handle);

    std::unique_ptr<KavrelDesktopNotifications> m_notifications;
    std::unique_ptr<MeetingPromptPresenter> m_panels;
    std::optional<Prompt> m_prompt;
};

/*
 * Keeps handed-over meetings, with their unreported usage events, in user defaults so they outlive
 * a crash or restart. The constructor reloads them, hands them to the history mirror to resume,
 * and has the billing reporter send their kept events again. After that, the mirror's signals
 * drive keep and forget, and the reporter's finish handler drives forgetUsageEvent; each rewrites
 * the stored list through write only when something changed. The mirror also gets
 * writeMeetingText, which saves a refused meeting as a plain text file in the recordings folder.
 */
#include "session/HandedOverMeetingStore.h"

#include "audio/LocalAudioRecordingService.h"
#include "base/KavrelDiagnostics.h"
#include "base/Json.h"
#include "platform/DocumentFiles.h"
#include "platform/UserDefaults.h"
#include "platform/UserFolder.h"
#include "session/BillingUsageReporter.h"
#include "session/MeetingHistoryMirror.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <exception>

namespace {

QString handedOverKey()
{
    return QString::fromLatin1(HandedOverMeetingStore::defaultsKey);
}

// Timestamp "00:01:05", label "Speaker 1" and text "Hi" give "[00:01:05] Speaker 1: Hi". An absent
// or empty label drops both the label and its colon.
QString lineOf(const std::optional<QString> &label, const QString &timestamp, const QString &text)
{
    QString line = QLatin1Char('[') + timestamp + QStringLiteral("] ");
    if (label && !label->isEmpty())
        line += *label + QStringLiteral(": ");
    return line + text;
}

} // namespace

HandedOverMeetingStore::HandedOverMeetingStore(UserDefaults &defaults, MeetingHistoryMirror *history,
                                               BillingUsageReporter *billing, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_billing(billing)
    , m_textFolder(LocalAudioRecordingService::recordingsFolder())
{
    if (const std::optional<QByteArray> data = m_defaults.dataValue(handedOverKey())) {
        // Stored data that is not a JSON array yields an empty array, so nothing is loaded.
        const QJsonArray entries = QJsonDocument::fromJson(*data).array();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // One unreadable entry costs that meeting only.
            try {
                m_meetings.append(HandedOverMeeting::fromJson(entries.at(i), QStringLiteral("[%1]").arg(i)));
            } catch (const std::exception &error) {
                qCWarning(KavrelDiagnostics::history()).noquote() << "stored handed-over meeting ignored:" << error.what();
            }
        }
    }
    connect(history, &MeetingHistoryMirror::handedOverMeetingChanged, this, &HandedOverMeetingStore::keep);
    connect(history, &MeetingHistoryMirror::handedOverMeetingReleased, this, &HandedOverMeetingStore::forget);
    // The keeper captures a QPointer, so once this store is destroyed it returns nullopt instead
    // of calling into it.
    history->setRefusedMeetingKeeper([self = QPointer<HandedOverMeetingStore>(this)](const HandedOverMeeting &meeting) {
        return self ? self->writeMeetingText(meeting) : std::nullopt;
    });
    // The mirror gets the meetings only after every stored entry has been read, so it sees the
    // whole list at once.
    history->resumeHandedOverMeetings(m_meetings);
    if (!m_billing)
        return;
    // The finish handler is set before the kept events are reported again, so any of those reports
    // that finishes removes its event from the store.
    m_billing->setReportFinishedHandler([self = QPointer<HandedOverMeetingStore>(this)](const QString &eventId) {
        if (self)
            self->forgetUsageEvent(eventId);
    });
    for (const HandedOverMeeting &meeting : std::as_const(m_meetings))
        m_billing->reportKeptEvents(meeting.usageEvents, meeting.accountID ? meeting.accountID : meeting.record.accountID);
}

void HandedOverMeetingStore::keep(const HandedOverMeeting &meeting)
{
    const QUuid generation = meeting.record.conversationGeneration;
    // Meetings are matched by conversation generation, so handing over the same conversation again
    // replaces its entry instead of adding one.
    auto found = std::find_if(m_meetings.begin(), m_meetings.end(), [&generation](const HandedOverMeeting &kept) {
        return kept.record.conversationGeneration == generation;
    });
    HandedOverMeeting kept = meeting;
    if (found != m_meetings.end()) {
        // An entry that is already kept keeps its own event list, which forgetUsageEvent trims as
        // reports finish.
        kept.usageEvents = found->usageEvents;
    } else if (m_billing) {
        // The stop before the hand-over has just queued the report of its last stretch.
        const QString clientSessionID = BillingUsageReporter::clientSessionID(generation);
        for (const KavrelBillingUsageEvent &event : m_billing->pendingEvents()) {
            if (event.clientSessionId == clientSessionID)
                kept.usageEvents.append(event);
        }
    }
    // An unchanged meeting returns before write, which avoids a needless sync to disk.
    if (found == m_meetings.end())
        m_meetings.append(kept);
    else if (*found == kept)
        return;
    else
        *found = kept;
    write();
}

void HandedOverMeetingStore::forgetUsageEvent(const QString &eventId)
{
    bool changed = false;
    for (HandedOverMeeting &meeting : m_meetings) {
        // removeIf comes before the ||, so every meeting is scanned even after an earlier one
        // matched; with changed first, short-circuiting would skip the rest.
        changed = meeting.usageEvents.removeIf([&eventId](const KavrelBillingUsageEvent &event) {
                      return event.eventId == eventId;
                  }) > 0
                  || changed;
    }
    if (changed)
        write();
}

void HandedOverMeetingStore::forget(const QUuid &conversationGeneration)
{
    // Every entry of that generation is removed, and the store is rewritten only if at least one
    // was.
    const qsizetype removed = m_meetings.removeIf([&conversationGeneration](const HandedOverMeeting &kept) {
        return kept.record.conversationGeneration == conversationGeneration;
    });
    if (removed > 0)
        write();
}

void HandedOverMeetingStore::write()
{
    // An empty list removes the key instead of storing an empty array.
    if (m_meetings.isEmpty()) {
        m_defaults.remove(handedOverKey());
    } else {
        QJsonArray entries;
        for (const HandedOverMeeting &meeting : m_meetings)
            entries.append(meeting.toJson());
        m_defaults.setData(handedOverKey(), QJsonDocument(entries).toJson(QJsonDocument::Compact));
    }
    // On disk now, not at the next turn of the event loop: the draft this meeting came from is
    // cleared right after the hand-over, and a crash in between must find it here.
    m_defaults.sync();
}

std::optional<QString> HandedOverMeetingStore::writeMeetingText(const HandedOverMeeting &meeting) const
{
    const MeetingSessionHistorySnapshot &snapshot = meeting.finalSnapshot;
    QStringList lines;
    // Order of the text: title and a blank line, transcript lines, a blank line before any
    // translations, then summary, protocol and suggested answer, each after a blank line when
    // present.
    if (snapshot.title)
        lines << *snapshot.title << QString();
    for (const MeetingSessionTranscriptBlock &block : snapshot.transcriptBlocks)
        lines << lineOf(block.speakerLabel, block.timestamp, block.text);
    if (!snapshot.translationBlocks.isEmpty())
        lines << QString();
    for (const MeetingSessionTranslationBlock &block : snapshot.translationBlocks)
        lines << block.text;
    for (const std::optional<QString> &text : {snapshot.summaryText, snapshot.protocolText, snapshot.suggestedAnswerText}) {
        if (text)
            lines << QString() << *text;
    }

    // Other users may read the folder. If it cannot be opened, the refusal is logged and nothing
    // is returned.
    const UserFolder folder = UserFolder::make(m_textFolder, UserFolder::Others::mayRead);
    if (!folder.isOpen()) {
        qCWarning(KavrelDiagnostics::history()).noquote() << "the refused meeting's text is not written:" << folder.refusal();
        return std::nullopt;
    }
    // The start time is converted to local time and formatted in the C locale, so the file name's
    // digits and separators do not change with the user's language.
    const QString stem = QStringLiteral("Meeting-")
                         + QLocale::c().toString(snapshot.startedAt.toLocalTime(), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    // The text ends with a newline and is written as UTF-8.
    return DocumentFiles::writeNew(folder, stem + QStringLiteral(".txt"),
                                   (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

/*
 * Turns session turns into timestamped transcript lines and builds a request asking a chat model
 * to rewrite a window of them as clean dialogue. It also reads the model's reply back.
 * stableWindowSelection picks that window from the closed turns around a stable position, and
 * stableWindowSignature fingerprints it so an unchanged window can be recognised. On the reply
 * side, stripMarkdownCodeFence removes a surrounding fence. structuredDialogueTexts then reads the
 * JSON array into plain texts, or parseTranslatedStableLines reads free text line by line,
 * dropping a leading [HH:mm:ss] and splitting off an optional "label:" prefix. translationText
 * rejoins a label and its text.
 */
#include "session/StableTranscriptText.h"

#include "base/Json.h"
#include "base/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace StableTranscriptText {

namespace {

const QRegularExpression &timestampPattern()
{
    // Matches "[12:34:56] rest" and captures hours, minutes, seconds and the rest after optional
    // whitespace; group 4 is what textAfterTimestamp returns. The static local is built once and
    // then shared.
    static const QRegularExpression pattern(QStringLiteral("^\\[(\\d{2}):(\\d{2}):(\\d{2})\\]\\s*(.*)$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &labelPattern()
{
    // A label is 1 to 81 characters with no colon, and its first character is not '[' either, so a
    // line still starting with a bracket is never split. A colon and optional whitespace follow,
    // then the text. Example: "Anna: hi there" gives "Anna" and "hi there"; ":hi" does not match.
    static const QRegularExpression pattern(QStringLiteral("^([^:\\[][^:]{0,80}):\\s*(.*)$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QString fence = QStringLiteral("```");

} // namespace

QString timestampText(const QDateTime &timestamp)
{
    // The C locale keeps the digits and format independent of the user's locale. The time is shown
    // in local time with the date dropped, e.g. 14:05:09.
    return QLocale::c().toString(timestamp.toLocalTime().time(), QStringLiteral("HH:mm:ss"));
}

QString transcriptLines(const std::vector<SessionTurn> &turns)
{
    // Each turn becomes "[HH:mm:ss] text" on its own line, joined with no trailing newline; no
    // turns give an empty string.
    QStringList lines;
    lines.reserve(qsizetype(turns.size()));
    for (const SessionTurn &turn : turns)
        lines.append(QLatin1Char('[') + timestampText(turn.timestamp) + QStringLiteral("] ") + turn.text);
    return lines.join(QLatin1Char('\n'));
}

// nextStableTurnIndex counts closed turns only. The window spans from two closed turns before it
// to four after, so at most 7, returned as a half-open range of indices into turns plus the
// closed-list position lo. Open turns lying between closed ones fall inside the range. Example:
// closed at [0,1,3,4,6] with index 1 gives lo 0 and hi 5, so the range is [0,7) and lo is 0.
std::optional<StableWindow> stableWindowSelection(const std::vector<SessionTurn> &turns, int nextStableTurnIndex)
{
    std::vector<int> closedIndices;
    for (int i = 0; i < int(turns.size()); ++i) {
        if (turns[std::size_t(i)].isClosed)
            closedIndices.push_back(i);
    }
    const int closedCount = int(closedIndices.size());
    if (nextStableTurnIndex >= closedCount)
        return std::nullopt;
    const int lo = std::max(nextStableTurnIndex - 2, 0);
    const int hi = std::min(nextStableTurnIndex + 5, closedCount);
    // Only reached with a negative index of -5 or below, where hi drops to 0 or less.
    if (lo >= hi)
        return std::nullopt;
    return StableWindow{closedIndices[std::size_t(lo)], closedIndices[std::size_t(hi - 1)] + 1, lo};
}

QString stableWindowSignature(const std::vector<SessionTurn> &window)
{
    QStringList parts;
    parts.reserve(qsizetype(window.size()));
    for (const SessionTurn &turn : window) {
        // One part per turn: id without braces, time, label or empty, text and closed flag,
        // separated by '|'. A change to any of these in any turn changes the signature.
        parts.append(turn.id.toString(QUuid::WithoutBraces) + QLatin1Char('|') + timestampText(turn.timestamp)
                     + QLatin1Char('|') + turn.speakerLabel.value_or(QString()) + QLatin1Char('|') + turn.text
                     + QLatin1Char('|') + Text::trueOrFalse(turn.isClosed));
    }
    // Turns are joined by "||", so the turn count also shows in the string.
    return parts.join(QStringLiteral("||"));
}

KavrelChatCompletionRequest reconstructionRequest(const QString &transcriptLines)
{
    const QString systemPrompt = QStringList{
        QStringLiteral("Reconstruct clean readable dialogue from raw live STT."),
        QStringLiteral("Fix only obvious transcription mistakes and punctuation."),
        QStringLiteral("Preserve chronology, timestamps, and exactly one output item per input line."),
        QStringLiteral("Never infer, identify, split, merge, or add speakers. Do not add speaker labels."),
        QStringLiteral("Return ONLY valid JSON in this exact shape:"),
        QStringLiteral("[{\"timestamp\":\"HH:mm:ss\",\"text\":\"clean text\"}]"),
        QStringLiteral("No markdown, no explanations, no code fences."),
    }.join(QLatin1Char('\n'));

    // Temperature 0 and no streaming: one whole, as-repeatable-as-possible reply for the parsers
    // below. The transcript follows a fixed lead-in in the user message.
    KavrelChatCompletionRequest request;
    request.model = QLatin1String(model);
    request.messages.append(KavrelChatMessage{QStringLiteral("system"), systemPrompt});
    request.messages.append(KavrelChatMessage{QStringLiteral("user"),
                                              QStringLiteral("Reconstruct this stable dialogue window:\n\n") + transcriptLines});
    request.temperature = 0;
    request.maxTokens = maxTokens;
    request.stream = false;
    return request;
}

// Removes a fence wrapping the reply. Everything up to the first line feed is dropped, which
// removes the opening fence with any language tag, and then a trailing fence is chopped. Example:
// "```json\n[...]\n```" gives "[...]". Text without a leading fence is only trimmed; without a
// line feed only a closing fence is chopped.
QString stripMarkdownCodeFence(const QString &text)
{
    QString result = Text::trimmed(text);
    if (!result.startsWith(fence))
        return result;
    const qsizetype lineFeed = result.indexOf(QLatin1Char('\n'));
    if (lineFeed >= 0)
        result = result.mid(lineFeed + 1);
    if (result.endsWith(fence))
        result.chop(fence.size());
    return Text::trimmed(result);
}

std::optional<QStringList> structuredDialogueTexts(const QString &reply)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8(), &parseError);
    // Anything but a well-formed JSON array rejects the whole reply.
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList texts;
    try {
        const QJsonArray lines = document.array();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // The "[i]" path names the element in a decode error.
            const JsonReader line = JsonReader::fromValue(lines.at(i), QStringLiteral("[%1]").arg(i));
            // The timestamp is read only for its check; its value is discarded.
            line.string(QStringLiteral("timestamp"));
            line.optionalString(QStringLiteral("speaker"));
            texts.append(line.string(QStringLiteral("text")));
        }
    } catch (const JsonDecodeError &) {
        // One bad element rejects the whole reply, never a partial list. An empty array gives an
        // empty list.
        return std::nullopt;
    }
    return texts;
}

std::optional<QString> textAfterTimestamp(const QString &line)
{
    const QRegularExpressionMatch match = timestampPattern().match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(4);
}

// Blank lines are skipped. Each other line loses a leading timestamp if it has one, then splits at
// a label. Example: "[10:00:01] Anna: Hello" gives label "Anna" and text "Hello"; "Hello there"
// gives no label and the whole line.
QList<TranslatedLine> parseTranslatedStableLines(const QString &text)
{
    QList<TranslatedLine> lines;
    const QStringList pieces = text.split(QLatin1Char('\n'));
    for (const QString &piece : pieces) {
        const QString trimmed = Text::trimmed(piece);
        if (trimmed.isEmpty())
            continue;
        const QString body = textAfterTimestamp(trimmed).value_or(trimmed);
        const QRegularExpressionMatch labelled = labelPattern().match(body);
        if (labelled.hasMatch())
            lines.append(TranslatedLine{Text::nilIfEmpty(labelled.captured(1)), Text::trimmed(labelled.captured(2))});
        else
            lines.append(TranslatedLine{std::nullopt, body});
    }
    return lines;
}

QString translationText(const TranslatedLine &line)
{
    // Reverses the split above with ": " between label and text.
    if (line.speakerLabel)
        return *line.speakerLabel + QStringLiteral(": ") + line.text;
    return line.text;
}

} // namespace StableTranscriptText

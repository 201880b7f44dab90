/*
 * Pure helpers that turn plain values into workspace UI decisions: whether the primary action is
 * disabled, font-size steps kept within bounds, which body each column shows, which result view to
 * show, how many level bars light, and a signature string for scroll tracking. None of them keep
 * state, so callers pass in every input and get the same answer for the same values.
 */
#include "workspace/WorkspaceRules.h"

#include "base/Text.h"

#include <algorithm>

namespace WorkspaceRules {

bool hasText(const QString &text)
{
    return !Text::trimmed(text).isEmpty();
}

bool primaryActionDisabled(const PrimaryActionState &state)
{
    // With a session running, only the two busy flags block the action. Without one, it also waits
    // for a session restore, a sign-in and the end of system-audio listening.
    if (state.hasActiveSession)
        return state.isBusy || state.isMicrophoneBusy;
    return state.isRestoringSession || !state.isAuthenticated || state.isSystemAudioListening || state.isBusy;
}

bool canDecreaseFontSize(double size)
{
    return size > smallestFontSize;
}

bool canIncreaseFontSize(double size)
{
    return size < largestFontSize;
}

double decreasedFontSize(double size)
{
    // Each step moves by 2 and is clamped, so a size one pixel from a bound lands on the bound
    // rather than past it. The can… checks above use strict comparisons, so they turn false
    // exactly at the bound.
    return std::max(size - 2, smallestFontSize);
}

double increasedFontSize(double size)
{
    return std::min(size + 2, largestFontSize);
}

bool canClearSubtitles(const QString &subtitlesText, const QString &translatedText, const QString &liveSubtitlePreview)
{
    return !subtitlesText.isEmpty() || !translatedText.isEmpty() || !liveSubtitlePreview.isEmpty();
}

ColumnBody transcriptBody(bool summaryVisible, bool protocolVisible, bool usesScrollableRowsWorkspace)
{
    // The summary takes precedence only outside the scrollable-rows layout. Otherwise the protocol
    // comes next, and history is the fallback.
    if (summaryVisible && !usesScrollableRowsWorkspace)
        return ColumnBody::summary;
    if (protocolVisible)
        return ColumnBody::protocol;
    return ColumnBody::history;
}

ColumnBody translationBody(bool summaryVisible, bool protocolVisible, bool answerVisible, bool usesScrollableRowsWorkspace)
{
    if (summaryVisible && !usesScrollableRowsWorkspace)
        return ColumnBody::summary;
    if (protocolVisible)
        return ColumnBody::protocol;
    if (answerVisible)
        return ColumnBody::answer;
    return ColumnBody::history;
}

bool showsHistoryPlaceholder(int rowCount, const QString &text, const QString &preview)
{
    // Whitespace-only text or preview counts as nothing, so the placeholder still shows.
    return rowCount == 0 && !hasText(text) && !hasText(preview);
}

ResultContent resultContent(bool isLoading, const std::optional<QString> &errorMessage, const QString &text)
{
    if (isLoading)
        return ResultContent::loading;
    // Any error message that is present wins over text, even an empty one. Loading is checked
    // first, so it hides both.
    if (errorMessage)
        return ResultContent::error;
    // This is a plain emptiness check, not hasText, so whitespace-only text still counts as a
    // result.
    if (!text.isEmpty())
        return ResultContent::result;
    return ResultContent::empty;
}

bool resultCopyEnabled(bool isLoading, const QString &text)
{
    return !isLoading && !text.isEmpty();
}

int litLevelBars(double level)
{
    int lit = 0;
    // A NaN fails every comparison and lights nothing.
    for (int bar = 0; bar < 4; ++bar) {
        // Each bar needs a quarter step. For example, level 0.6 passes 0.25 and 0.5 but fails
        // 0.75, giving 2 lit bars. Levels of 1 or more light all 4, and negative levels light
        // none.
        if ((bar + 1) * 0.25 <= level)
            lit = bar + 1;
    }
    return lit;
}

QString scrollSignature(int rowCount, const DialogueEntry *lastRow, const QString &draftText)
{
    QString signature;
    if (rowCount == 0 || !lastRow) {
        signature = QStringLiteral("empty");
    } else {
        // The parts are row count, upper-case last-row id, grapheme count of the last row's text,
        // and its draft flag, joined by hyphens. The signature changes when a row is added, when
        // the last row grows, or when the row stops being a draft.
        signature = QString::number(rowCount) + QLatin1Char('-')
                    + lastRow->id.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('-')
                    + QString::number(Text::graphemeCount(lastRow->text)) + QLatin1Char('-')
                    + Text::trueOrFalse(lastRow->isDraft);
    }
    // The trimmed draft is appended in both branches, so typing alone also changes the signature.
    return signature + QLatin1Char('-') + Text::trimmed(draftText);
}

} // namespace WorkspaceRules

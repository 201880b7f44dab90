/*
 * Builds the history screens' widgets from a few shared pieces: card frames, capsule pills and
 * buttons that share one look template, selectable labels, and block rows of pills over monospaced
 * text. Each factory creates its widget with new and returns it for the caller to place.
 * blockRowHeight measures a block row with QTextLayout, wrapping it as the row's label does.
 * blockTextUnits and blockRowHeightEstimate give a cheaper count from an average character width.
 * All three add the same padding, gap and pill height, so a measure and an estimate agree outside
 * the text.
 */
#include "history/widgets/KavrelHistoryComponents.h"

#include "kit/widgets/KavrelCapsuleButton.h"
#include "kit/widgets/KavrelFocusHold.h"
#include "kit/widgets/KavrelPill.h"
#include "kit/widgets/KavrelSpokenNotice.h"
#include "base/Text.h"
#include "history/KavrelHistoryLabels.h"
#include "history/widgets/KavrelHistoryBlockList.h"
#include "history/widgets/KavrelHistoryCardFrame.h"
#include "history/widgets/KavrelHistoryStyle.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace KavrelHistoryComponents {

namespace Theme = KavrelHistoryTheme;
namespace Style = KavrelHistoryStyle;

namespace {

KavrelHistoryCardFrame *card(const KavrelHistoryCardFrame::Look &look)
{
    auto *frame = new KavrelHistoryCardFrame(look);
    // With a Maximum vertical policy, a card in a column grows no taller than its size hint.
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return frame;
}

KavrelHistoryCardFrame::Look cardLook(double radius)
{
    KavrelHistoryCardFrame::Look look;
    look.fill = Theme::cardFill;
    look.stroke = Theme::border;
    look.radius = radius;
    return look;
}

QLabel *selectableText(const QString &text, const QFont &font, KavrelDynamicColor color)
{
    QLabel *label = Style::plainLabel(text, font, color);
    label->setWordWrap(true);
    // Text can be selected with the mouse only.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setCursor(Qt::IBeamCursor);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// A block row's room around its pills and text, and between them.
constexpr int blockPadding = 14;
constexpr int blockGap = 6;
// The height that both height calculations assume for a row's pill line.
constexpr int blockPillHeight = 30;

QFont blockFont()
{
    // The one font for a row's text, the row label and both height calculations, so they agree.
    return Style::font(15, QFont::Medium, Style::Design::monospaced);
}

} // namespace

namespace {

// The capsule look that the history's pills and buttons share.
template<typename Look>
Look capsuleLook(KavrelDynamicColor fill, double fillOpacity, KavrelDynamicColor stroke, double strokeOpacity,
                 KavrelDynamicColor foreground, int horizontalPadding)
{
    Look look;
    look.fill = fill;
    look.fillOpacity = fillOpacity;
    look.stroke = stroke;
    look.strokeOpacity = strokeOpacity;
    look.foreground = foreground;
    look.horizontalPadding = horizontalPadding;
    return look;
}

// One pill of the history screens: a tinted capsule with a medium-weight label.
KavrelPill *pill(KavrelDynamicColor fill, double fillOpacity, KavrelDynamicColor stroke, double strokeOpacity,
                 KavrelDynamicColor foreground, int horizontalPadding, int height, const QFont &font,
                 const QString &text, const QString &symbol = {})
{
    auto *pill = new KavrelPill;
    auto look = capsuleLook<KavrelPill::Look>(fill, fillOpacity, stroke, strokeOpacity, foreground, horizontalPadding);
    look.height = height;
    pill->setLook(look);
    pill->setFont(font);
    // An empty symbol leaves the pill without one.
    if (!symbol.isEmpty())
        pill->setSymbol(symbol);
    pill->setText(text);
    return pill;
}

// One capsule button of the history screens, with its title looked up.
KavrelCapsuleButton *capsuleButton(KavrelDynamicColor fill, double fillOpacity, KavrelDynamicColor stroke,
                                   double strokeOpacity, KavrelDynamicColor foreground, double symbolSize,
                                   int horizontalPadding, const QFont &font, const QString &title)
{
    auto *button = new KavrelCapsuleButton;
    auto look =
        capsuleLook<KavrelCapsuleButton::Look>(fill, fillOpacity, stroke, strokeOpacity, foreground, horizontalPadding);
    look.symbolSize = symbolSize;
    button->setLook(look);
    button->setFont(font);
    // The title is localized here, so callers pass the untranslated text.
    button->setText(Style::localized(title));
    return button;
}

} // namespace

KavrelPill *metaPill(const QString &title, const QString &symbol)
{
    return pill(Theme::elevatedFill, 1, Theme::border, 1, Theme::secondaryText, 10, 30, Style::font(13, QFont::Medium),
                Style::localized(title), symbol);
}

KavrelPill *statusPill(const QString &title, KavrelDynamicColor tint)
{
    // The tint fills at 10% and strokes at 22% behind text in the full tint.
    return pill(tint, 0.1, tint, 0.22, tint, 12, 30, Style::font(13, QFont::Medium), Style::localized(title));
}

KavrelPill *countBadge(int count)
{
    // The count is put into the localized "%@ sessions" pattern; 3 gives the localized form of "3
    // sessions".
    return pill(Theme::accentFill, 1, Theme::border, 1, Style::accent, 14, 44, Style::font(14, QFont::DemiBold),
                Style::localizedFormat(QStringLiteral("%@ sessions"), QString::number(count)), QStringLiteral("clock"));
}

KavrelCapsuleButton *panelActionButton(const QString &title, const QString &symbol, bool isEnabled, bool isLoading)
{
    KavrelCapsuleButton *button = capsuleButton(Theme::elevatedFill, 1, Theme::border, 1,
                                                isEnabled ? Theme::primaryText : Theme::tertiaryText, 13, 14,
                                                Style::font(14, QFont::DemiBold), title);
    button->setToolTip(Style::localized(title));
    button->setSymbol(symbol);
    // Named after its title: a panel made anew finds the button that had the keyboard by it.
    button->setObjectName(title);
    KavrelFocusHold::setAvailable(button, isEnabled);
    button->setBusy(isLoading);
    // The fixed height keeps all panel action buttons the same height, busy or not.
    button->setFixedHeight(34);
    return button;
}

QWidget *spinner(int side, const QString &accessibleName)
{
    // A capsule button with no background, kept busy, with square content of the given side. It
    // takes no focus and shows the arrow cursor, so it serves as an indicator only.
    auto *indicator = new KavrelCapsuleButton;
    KavrelCapsuleButton::Look look;
    look.drawsBackground = false;
    look.foreground = Style::accent;
    look.symbolSize = side;
    look.horizontalPadding = 0;
    indicator->setLook(look);
    indicator->setFixedContentSize(QSize(side, side));
    indicator->setBusy(true);
    indicator->setCursor(Qt::ArrowCursor);
    indicator->setFocusPolicy(Qt::NoFocus);
    indicator->setAccessibleName(accessibleName);
    return indicator;
}

QWidget *loadingCard(const QString &text)
{
    KavrelHistoryCardFrame *frame = card(cardLook(24));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(22, 22, 22, 22);
    row->setSpacing(12);
    const QString title = Style::localized(text);
    // The spinner's accessible name is the same localized text that the label beside it shows.
    row->addWidget(spinner(20, title));
    row->addWidget(Style::plainLabel(title, Style::font(16, QFont::Medium), Theme::primaryText));
    row->addStretch();
    return frame;
}

QWidget *errorCard(const QString &text, const QString &retryTitle, std::function<void()> retryAction)
{
    KavrelHistoryCardFrame::Look look;
    look.fill = Style::standardRed;
    look.fillOpacity = 0.08;
    look.stroke = Style::standardRed;
    look.strokeOpacity = 0.22;
    look.radius = 24;
    KavrelHistoryCardFrame *frame = card(look);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    QLabel *message = Style::plainLabel(Style::localizedMessage(text), Style::font(15, QFont::Medium), Theme::primaryText);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    KavrelSpokenNotice::follow(message);
    column->addWidget(message);

    // A fresh Look's own symbol size, so the retry button keeps the default.
    KavrelCapsuleButton *retry = capsuleButton(Style::errorRed, 0.14, Style::errorRed, 0.35, Style::errorRed,
                                               KavrelCapsuleButton::Look().symbolSize, 14,
                                               Style::font(14, QFont::DemiBold), retryTitle);
    // The callback is moved into the slot and checked when clicked, so an empty retryAction makes
    // the button do nothing.
    QObject::connect(retry, &QAbstractButton::clicked, retry, [action = std::move(retryAction)] {
        if (action)
            action();
    });
    column->addWidget(retry, 0, Qt::AlignLeft);
    return frame;
}

KavrelCapsuleButton *loadMoreButton(bool loadingMore)
{
    KavrelCapsuleButton *button =
        capsuleButton(Theme::elevatedFill, 1, Theme::border, 1, Theme::primaryText, 14, 18, Style::font(15, QFont::DemiBold),
                      loadingMore ? QStringLiteral("Loading more…") : QStringLiteral("Load more"));
    button->setFixedHeight(46);
    button->setBusy(loadingMore);
    // The button is made unavailable through KavrelFocusHold for as long as more is loading.
    KavrelFocusHold::setAvailable(button, !loadingMore);
    return button;
}

QWidget *emptyCard(const QString &title, const QString &subtitle)
{
    KavrelHistoryCardFrame *frame = card(cardLook(24));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    column->addWidget(Style::plainLabel(Style::localized(title), Style::font(24, QFont::Bold), Theme::primaryText));
    QLabel *sub = Style::plainLabel(Style::localized(subtitle), Style::font(16, QFont::Medium), Theme::secondaryText);
    sub->setWordWrap(true);
    column->addWidget(sub);
    return frame;
}

QWidget *detailPanel(const QString &title, QWidget *accessory, QWidget *content)
{
    KavrelHistoryCardFrame::Look look = cardLook(26);
    look.shadowOpacity = 0.03;
    look.shadowRadius = 18;
    look.shadowOffset = 10;
    KavrelHistoryCardFrame *frame = card(look);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(Style::plainLabel(Style::localized(title), Style::font(20, QFont::Bold), Theme::primaryText));
    header->addStretch();
    // Without an accessory, the header holds only the title and the stretch.
    if (accessory)
        header->addWidget(accessory);
    column->addLayout(header);
    column->addWidget(content);
    return frame;
}

QWidget *textContent(const QString &text, const QString &titleKey)
{
    QLabel *label = Style::readableLabel(text, Style::font(15, QFont::Medium, Style::Design::monospaced),
                                         Theme::primaryText, Style::localized(titleKey));
    label->setWordWrap(true);
    label->setCursor(Qt::IBeamCursor);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QWidget *summaryContent(const std::optional<QString> &text, const std::optional<QString> &errorMessage, bool isLoading)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // When loading, the spinner row comes first, above any error and any text.
    if (isLoading) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        const QString title = Style::localized(QStringLiteral("Summarizing transcript..."));
        row->addWidget(spinner(16, title));
        row->addWidget(Style::plainLabel(title, Style::font(15, QFont::Medium), Theme::secondaryText));
        row->addStretch();
        column->addLayout(row);
    }
    // An empty error string shows nothing, the same as no error.
    if (errorMessage && !errorMessage->isEmpty())
        column->addWidget(selectableText(*errorMessage, Style::font(14, QFont::Medium), Style::errorRed));
    // Text wins. "No summary yet." appears only when there is no text and nothing is loading, so a
    // loading summary without text shows just the spinner row.
    if (text && !text->isEmpty()) {
        column->addWidget(textContent(*text, QStringLiteral("Summary")));
    } else if (!isLoading) {
        column->addWidget(Style::plainLabel(Style::localized(QStringLiteral("No summary yet.")),
                                            Style::font(15, QFont::Medium), Theme::secondaryText));
    }
    return content;
}

QWidget *blockRow(const QList<QWidget *> &pills, const QString &text)
{
    KavrelHistoryCardFrame::Look look;
    look.fill = Theme::elevatedFill;
    look.stroke = Theme::border;
    look.radius = 18;
    auto *row = new KavrelHistoryCardFrame(look);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(blockPadding, blockPadding, blockPadding, blockPadding);
    column->setSpacing(blockGap);
    auto *pillRow = new QHBoxLayout;
    pillRow->setSpacing(8);
    for (QWidget *pill : pills)
        pillRow->addWidget(pill);
    pillRow->addStretch();
    column->addLayout(pillRow);
    column->addWidget(selectableText(text, blockFont(), Theme::primaryText));
    return row;
}

int blockRowHeight(const QString &text, int width, int *narrowest, bool *wrapped)
{
    // Laid out as the row's label lays out its text: a paragraph per line break, word wrap,
    // each line as tall as the font with its leading.
    const QFont font = blockFont();
    // Everything but the text: 2 × 14 + 30 + 6 = 64 pixels.
    const int chrome = 2 * blockPadding + blockPillHeight + blockGap;
    if (narrowest)
        *narrowest = 0;
    if (wrapped)
        *wrapped = false;
    if (text.isEmpty()) // an empty label is one font height tall
        return chrome + QFontMetrics(font).height();
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    // The text's width is the row width less both paddings, never below zero. A width of 300 gives
    // 272.
    const qreal lineWidth = std::max(0, width - 2 * blockPadding);
    qreal textHeight = 0;
    qreal widest = 0;
    // Each line break starts its own layout, the way a label breaks paragraphs.
    const QStringList paragraphs = text.split(u'\n');
    int lines = 0;
    for (const QString &paragraph : paragraphs) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.setCacheEnabled(false);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(lineWidth);
            textHeight += line.height();
            widest = std::max(widest, line.naturalTextWidth());
            ++lines;
        }
        layout.endLayout();
    }
    // The widest line rounded up, plus both paddings. A widest line of 180.4 gives 181 + 28 = 209.
    if (narrowest)
        *narrowest = int(std::ceil(widest)) + 2 * blockPadding;
    // True when some paragraph took more than one line. For example, two paragraphs laid out in
    // three lines.
    if (wrapped)
        *wrapped = lines > paragraphs.size();
    // Line heights are summed as reals and rounded up once, so rounding errors do not add up.
    return chrome + int(std::ceil(textHeight));
}

QFont blockTextFont()
{
    return blockFont();
}

BlockTextUnits blockTextUnits()
{
    // Laid out as blockRowHeight() lays out a text, so that an estimate adds up the same.
    const QFont font = blockFont();
    // A hundred identical characters on one line too wide to wrap. Their average advance serves as
    // the width of every character.
    constexpr int sample = 100;
    QTextLayout layout(QString(sample, u'x'), font);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    line.setLineWidth(1e6);
    layout.endLayout();
    BlockTextUnits units;
    // The floor of 0.5 keeps the estimate's division by the advance bounded.
    units.advance = std::max<qreal>(0.5, line.naturalTextWidth() / sample);
    units.lineHeight = line.height();
    // Matches the empty-text height that blockRowHeight uses.
    units.emptyHeight = QFontMetrics(font).height();
    return units;
}

int blockRowHeightEstimate(const QString &text, int width, const BlockTextUnits &units)
{
    const int chrome = 2 * blockPadding + blockPillHeight + blockGap;
    if (text.isEmpty())
        return chrome + units.emptyHeight;
    // The number of characters that fit on a line, at least one. A width of 300 with an advance of
    // 9 gives 272 / 9, that is 30.
    const qsizetype perLine = std::max<qsizetype>(1, qsizetype(std::max(0, width - 2 * blockPadding) / units.advance));
    // Every character as wide as the next, the lines break where a label's word wrap breaks
    // them: between words, the spaces at a line's end hanging over it, a word longer than a line
    // on a line of its own. Other break points (hyphens, scripts without spaces) and other widths
    // (wide or combining characters) are left to the measuring.
    qsizetype lines = 1;
    qsizetype used = 0;     // characters on the current line
    qsizetype spaces = 0;   // spaces since the last word
    qsizetype word = 0;     // characters of the word being read
    bool lineStarted = false;
    // A first word on a line takes the spaces before it. A later word joins the line if the
    // pending spaces and the word fit. Otherwise a new line starts with the word alone, and the
    // spaces stay at the old line's end. For example, with 10 per line, in "hello world" the word
    // "world" needs 5 + 1 + 5 = 11 and so starts a second line.
    const auto endWord = [&] {
        if (word == 0)
            return;
        if (!lineStarted) {
            used = spaces + word;
            lineStarted = true;
        } else if (used + spaces + word <= perLine) {
            used += spaces + word;
        } else {
            ++lines;
            used = word;
        }
        spaces = 0;
        word = 0;
    };
    for (const QChar c : text) {
        // A line break ends the word, and the next line starts empty, with no spaces carried over.
        if (c == u'\n') {
            endWord();
            ++lines;
            used = 0;
            spaces = 0;
            lineStarted = false;
        } else if (c == u' ') {
            endWord();
            ++spaces;
        } else {
            ++word;
        }
    }
    // The last word is placed after the loop. Trailing spaces never open a line.
    endWord();
    // Two lines at 21.5 give 43, plus 64 for the rest of the row, 107.
    return chrome + int(std::ceil(qreal(lines) * units.lineHeight));
}

QWidget *transcriptBlockList(const QList<MeetingSessionTranscriptBlock> &blocks)
{
    QList<KavrelHistoryBlockList::Block> rows;
    rows.reserve(blocks.size());
    for (const MeetingSessionTranscriptBlock &block : blocks) {
        // Every row starts with a timestamp pill. A speaker pill follows only for a non-empty
        // speaker label.
        KavrelHistoryBlockList::Block row{{{block.timestamp, QStringLiteral("clock")}}, block.text};
        if (auto speaker = Text::nilIfEmpty(block.speakerLabel))
            row.pills.append({*speaker, QStringLiteral("person")});
        rows.append(std::move(row));
    }
    auto *list = new KavrelHistoryBlockList(std::move(rows));
    list->setAccessibleName(Style::localized(QStringLiteral("Transcript")));
    return list;
}

QWidget *translationBlockList(const QList<MeetingSessionTranslationBlock> &blocks,
                              const KavrelLocalizationStore &localization)
{
    QList<KavrelHistoryBlockList::Block> rows;
    rows.reserve(blocks.size());
    for (const MeetingSessionTranslationBlock &block : blocks) {
        // Each translation row has two pills: the language's localized name and the block's
        // sequence number after "#".
        rows.append({{{KavrelHistoryLabels::languageName(block.language, localization), QStringLiteral("globe")},
                      {QStringLiteral("#") + QString::number(block.seq), QStringLiteral("number")}},
                     block.text});
    }
    auto *list = new KavrelHistoryBlockList(std::move(rows));
    list->setAccessibleName(Style::localized(QStringLiteral("Translation")));
    return list;
}

} // namespace KavrelHistoryComponents

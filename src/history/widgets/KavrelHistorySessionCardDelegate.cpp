/*
 * Paints each history session as a card in a list view: a title with a duration chip, a preview of
 * up to two lines, flowed metadata and status pills, and a column of Open and Delete buttons on
 * the right. geometry() derives every rectangle from the item rectangle, and sizeHint, paint,
 * partAt and partArea all call it, so painted areas and click areas stay in step. A left-button
 * release goes through editorEvent, partAt and trigger, which emits openRequested or
 * deleteRequested. The view model is only read, to decide which card shows a spinner and dimmed
 * buttons while it opens or deletes.
 */
#include "history/widgets/KavrelHistorySessionCardDelegate.h"

#include "localization/KavrelLocalizationStore.h"
#include "kit/widgets/KavrelFocusRing.h"
#include "kit/widgets/KavrelPainting.h"
#include "kit/widgets/KavrelSymbols.h"
#include "base/Text.h"
#include "history/KavrelHistoryLabels.h"
#include "history/KavrelHistorySessionListModel.h"
#include "history/KavrelHistoryViewModel.h"
#include "history/widgets/KavrelHistoryCardFrame.h"
#include "history/widgets/KavrelHistoryStyle.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace Labels = KavrelHistoryLabels;
namespace Style = KavrelHistoryStyle;
namespace Theme = KavrelHistoryTheme;

namespace {

// Inset on all four sides between the card edge and its content; sizeHint adds it to the top and
// bottom, and geometry takes it from every side.
constexpr int padding = 18;
constexpr int titleRowHeight = 34;
constexpr int pillHeight = 30;
constexpr int rowSpacing = 14;
constexpr int cardButtonHeight = 42;
constexpr int previewLines = 2;

// Colours stay dynamic and are resolved against the item palette at paint time, so pills follow
// light and dark palettes.
struct PillLook
{
    KavrelDynamicColor fill;
    double fillOpacity = 1;
    KavrelDynamicColor stroke;
    double strokeOpacity = 1;
    KavrelDynamicColor foreground;
    double horizontalPadding = 10;
};

PillLook metaLook()
{
    // Metadata pills are opaque, with the elevated fill, a border and secondary text.
    return PillLook{Theme::elevatedFill, 1, Theme::border, 1, Theme::secondaryText, 10};
}

PillLook statusLook(KavrelDynamicColor tint)
{
    // Status pills use one tint three ways: 10% opacity for the fill, 22% for the stroke and full
    // strength for the text, with 12 px of padding instead of 10.
    return PillLook{tint, 0.1, tint, 0.22, tint, 12};
}

QFont pillFont()
{
    return Style::font(13, QFont::Medium);
}

// Width is both paddings plus the text advance, plus a symbol slot of half the pill height and a 5
// px gap, rounded up. For example, padding 10, text 40 px and a symbol give 20 + 40 + 15 + 5 = 80.
double pillWidth(const QString &text, const QString &symbol, double horizontalPadding)
{
    const QFontMetricsF metrics(pillFont());
    double width = 2 * horizontalPadding + metrics.horizontalAdvance(text);
    if (!symbol.isEmpty())
        width += pillHeight * 0.5 + 5;
    return std::ceil(width);
}

// Paints one capsule at x and returns the x after it and its gap.
double paintPill(QPainter &painter, const QPalette &palette, double x, double y, const QString &text,
                 const QString &symbol, const PillLook &look)
{
    const double width = pillWidth(text, symbol, look.horizontalPadding);
    // Inset by half a pixel so the 1 px stroke lands inside the width by pillHeight box that
    // flow() reserved.
    const QRectF area(x + 0.5, y + 0.5, width - 1, pillHeight - 1);
    KavrelPainting::fillAndStroke(painter, KavrelPainting::capsule(area), look.fill.resolve(palette, look.fillOpacity),
                                  look.stroke.resolve(palette, look.strokeOpacity));
    const QColor foreground = look.foreground.resolve(palette);
    double textX = x + look.horizontalPadding;
    if (!symbol.isEmpty()) {
        const double side = pillHeight * 0.5;
        KavrelSymbols::paint(painter, QRectF(textX, y + (pillHeight - side) / 2, side, side), symbol, foreground);
        textX += side + 5;
    }
    painter.setPen(foreground);
    painter.setFont(pillFont());
    painter.drawText(QRectF(textX, y, x + width - textX, pillHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
    // The 8 px gap must match the one flow() adds, or painted pills would drift from their flowed
    // positions.
    return x + width + 8;
}

struct Pill
{
    QString text;
    QString symbol;
    PillLook look;
};

// The x positions of pills flowed into rows no wider than `width`; a pill wider than the
// row gets a row of its own.
QList<QPointF> flow(const QList<Pill> &pills, double width)
{
    QList<QPointF> positions;
    double x = 0;
    double y = 0;
    for (const Pill &pill : pills) {
        const double pillW = pillWidth(pill.text, pill.symbol, pill.look.horizontalPadding);
        if (x > 0 && x + pillW > width) {
            x = 0;
            y += pillHeight + 8;
        }
        positions.append(QPointF(x, y));
        x += pillW + 8;
    }
    return positions;
}

// Rows only grow downward, so the last position has the largest y. An empty group still reserves
// one pill height.
double flowHeight(const QList<Pill> &pills, double width)
{
    const QList<QPointF> positions = flow(pills, width);
    return positions.isEmpty() ? pillHeight : positions.last().y() + pillHeight;
}

// Titles are plain Latin-1 keys that are localized when the pill is built. An off flag uses the
// neutral tint instead of onTint.
struct StatusFlag
{
    bool on;
    const char *onTitle;
    KavrelDynamicColor onTint;
    const char *offTitle;
};

QString cardTitle(const MeetingSessionHistoryListItem &item)
{
    return Labels::displayTitle(item.title, item.previewText, KavrelLocalizationStore::shared());
}

// The sum mirrors paintButton's layout: a 16 px left inset, the 13 px symbol, an 8 px gap, the
// text, then 16 px on the right.
double actionButtonWidth(const QString &text)
{
    const QFontMetricsF metrics(Style::font(15, QFont::DemiBold));
    return std::ceil(16 + 13 + 8 + metrics.horizontalAdvance(text) + 16);
}

QString openTitle()
{
    return Style::localized(QStringLiteral("Open"));
}

QString deleteTitle(bool deleting)
{
    return Style::localized(deleting ? QStringLiteral("Deleting") : QStringLiteral("Delete"));
}

// The date pill always comes first. Word count, line count and language pair are added only when
// the item has them.
QList<Pill> metaPills(const MeetingSessionHistoryListItem &item)
{
    const auto &store = KavrelLocalizationStore::shared();
    QList<Pill> pills{{Labels::formattedForHistory(item.startedAt, store.language()), QStringLiteral("calendar"), metaLook()}};
    if (item.wordCount) {
        pills.append({Style::localizedFormat(QStringLiteral("%@ words"), QString::number(*item.wordCount)),
                      QStringLiteral("clock"), metaLook()});
    }
    if (item.lineCount) {
        pills.append({Style::localizedFormat(QStringLiteral("%@ lines"), QString::number(*item.lineCount)),
                      QStringLiteral("text.alignleft"), metaLook()});
    }
    if (auto pair = Labels::languagePairLabel(item, store))
        pills.append({*pair, QStringLiteral("globe"), metaLook()});
    return pills;
}

// Always yields five pills in this fixed order, one per flag, whether each flag is on or off.
QList<Pill> statusPills(const MeetingSessionHistoryListItem &item)
{
    const StatusFlag flags[] = {
        {item.translationEnabled, "Translation on", Style::translationTint, "Translation off"},
        {item.recordingEnabled, "Recording on", Style::recordingTint, "Recording off"},
        {item.hasSummary, "Summary ready", Style::summaryTint, "Summary missing"},
        {item.hasProtocol, "Protocol ready", Style::protocolTint, "Protocol missing"},
        {item.hasSuggestedAnswer, "Reply draft ready", Style::replyDraftTint, "Reply draft missing"},
    };
    QList<Pill> pills;
    for (const StatusFlag &flag : flags) {
        const KavrelDynamicColor tint = flag.on ? flag.onTint : Theme::neutralTint;
        pills.append({Style::localized(QString::fromLatin1(flag.on ? flag.onTitle : flag.offTitle)), QString(),
                      statusLook(tint)});
    }
    return pills;
}

} // namespace

// Rectangles in the coordinates of the item rectangle passed to geometry(). The preview height
// does not depend on the item's text.
struct KavrelHistorySessionCardDelegate::Geometry
{
    QRectF card;
    QRectF content;
    QRectF open;
    QRectF remove;
    QRectF title; // the title row, which opens the card
    double previewHeight = 0;
};

KavrelHistorySessionCardDelegate::KavrelHistorySessionCardDelegate(KavrelHistoryViewModel *viewModel, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_viewModel(viewModel)
{
}

KavrelHistorySessionCardDelegate::Geometry KavrelHistorySessionCardDelegate::geometry(const QRect &rect) const
{
    Geometry g;
    // The bottom cardSpacing of the row stays empty, as the gap between cards.
    g.card = QRectF(rect).adjusted(0, 0, 0, -cardSpacing);
    const QRectF inner = g.card.adjusted(padding, padding, -padding, -padding);
    // Sized for the widest of Open, Delete and Deleting, so the buttons keep their width when a
    // deletion starts.
    const double actionWidth = std::max({actionButtonWidth(openTitle()), actionButtonWidth(deleteTitle(false)),
                                         actionButtonWidth(deleteTitle(true))});
    g.open = QRectF(inner.right() - actionWidth, inner.top(), actionWidth, cardButtonHeight);
    g.remove = g.open.translated(0, cardButtonHeight + 12);
    // Content takes the width left of the buttons, minus an 18 px gap, and is clamped at zero for
    // very narrow rows.
    g.content = QRectF(inner.left(), inner.top(), std::max(0.0, g.open.left() - 18 - inner.left()),
                       std::max(0.0, inner.height()));
    g.title = QRectF(g.content.left(), g.content.top(), g.content.width(), titleRowHeight);
    // Always room for previewLines lines, even when the preview fills fewer, which matches how
    // paint advances past the preview.
    g.previewHeight = QFontMetricsF(Style::font(15, QFont::Medium)).lineSpacing() * previewLines;
    return g;
}

// Uses the viewport width when a list view is set, so pills flow at the width they will be painted
// at. The geometry for a 1 px tall rectangle is used only for widths and the preview height.
// Height is the fixed rows, the spacing and the two flowed pill groups.
QSize KavrelHistorySessionCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    int width = option.rect.width();
    if (m_listView)
        width = m_listView->viewport()->width();
    const Geometry g = geometry(QRect(0, 0, std::max(width, 1), 1));
    double height = padding + titleRowHeight + rowSpacing + g.previewHeight + rowSpacing + padding + cardSpacing;
    const auto *model = qobject_cast<const KavrelHistorySessionListModel *>(index.model());
    // For an index outside this model, assumes one row per pill group.
    if (model && index.row() < model->rowCount()) {
        const MeetingSessionHistoryListItem &item = model->item(index.row());
        height += flowHeight(metaPills(item), g.content.width()) + rowSpacing
                  + flowHeight(statusPills(item), g.content.width());
    } else {
        height += 2 * pillHeight + rowSpacing;
    }
    // The buttons need their room even when the content is short.
    height = std::max(height, padding + 2.0 * cardButtonHeight + 12 + padding + cardSpacing);
    return QSize(width, int(std::ceil(height)));
}

// True only for the selected session while its detail is loading.
bool KavrelHistorySessionCardDelegate::isOpening(const MeetingSessionHistoryListItem &item) const
{
    return m_viewModel && m_viewModel->isLoadingDetail() && m_viewModel->selectedSessionSummary()
           && m_viewModel->selectedSessionSummary()->id == item.id;
}

bool KavrelHistorySessionCardDelegate::isDeleting(const MeetingSessionHistoryListItem &item) const
{
    return m_viewModel && m_viewModel->deletingSessionID() == item.id;
}

// Nothing is drawn when the index does not come from the session list model.
void KavrelHistorySessionCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                             const QModelIndex &index) const
{
    const auto *model = qobject_cast<const KavrelHistorySessionListModel *>(index.model());
    if (!model)
        return;
    const MeetingSessionHistoryListItem &item = model->item(index.row());
    const QPalette &palette = option.palette;
    const Geometry g = geometry(option.rect);
    const bool opening = isOpening(item);
    const bool deleting = isDeleting(item);
    const bool busy = opening || deleting;

    // This outer save also undoes the button opacity set further down.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // Card.
    const QRectF cardArea = g.card.adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath card = KavrelPainting::continuousRoundedRect(cardArea, 28);
    // The shadow is painted before the card fill, so the card covers its inner part.
    KavrelHistoryCardFrame::paintShadow(*painter, cardArea, 28, 0.04, 20, 12);
    KavrelPainting::fillAndStroke(*painter, card, Theme::cardFill.resolve(palette), Theme::border.resolve(palette));
    // The card the keyboard is on (Return opens it, Delete asks to remove it), or its Open or
    // Delete when Tab went on to it.
    const bool keyboardOnCard = (option.state & QStyle::State_HasFocus) && m_listView;
    // When Tab has moved the keyboard onto Open or Delete, the ring is drawn around that button
    // instead of the card.
    const bool keyboardOnButton = m_keyboardPart == Part::open || m_keyboardPart == Part::remove;
    if (keyboardOnCard && !keyboardOnButton)
        KavrelFocusRing::paint(*painter, m_listView, KavrelPainting::continuousRoundedRect(cardArea.adjusted(1, 1, -1, -1), 27),
                               Theme::cardFill.resolve(palette));

    painter->save();
    // The clip keeps a long title, preview or pill row out of the button column.
    painter->setClipRect(g.content.adjusted(0, 0, 0, 2));
    double y = g.content.top();

    // Title and duration chip.
    const QFont titleFont = Style::font(18, QFont::Bold);
    const QFont chipFont = Style::font(14, QFont::Bold);
    const QString duration = Labels::durationLabel(item.durationSeconds);
    // The chip is the text advance plus 12 px on each side.
    const double chipWidth = std::ceil(QFontMetricsF(chipFont).horizontalAdvance(duration) + 24);
    // The title gets whatever the chip and an 8 px gap leave and is elided to fit, so the chip
    // always stays inside the content.
    const double titleRoom = std::max(0.0, g.content.width() - chipWidth - 8);
    const QString title = QFontMetricsF(titleFont).elidedText(cardTitle(item), Qt::ElideRight, titleRoom);
    const double titleWidth = std::ceil(QFontMetricsF(titleFont).horizontalAdvance(title));
    painter->setFont(titleFont);
    painter->setPen(Theme::primaryText.resolve(palette));
    // The text box is only as wide as the elided title, so the chip sits right after the title
    // rather than at the far edge.
    painter->drawText(QRectF(g.content.left(), y, titleWidth + 1, titleRowHeight), Qt::AlignLeft | Qt::AlignVCenter, title);
    const QRectF chip(g.content.left() + titleWidth + 8, y, chipWidth, titleRowHeight);
    KavrelPainting::fillAndStroke(*painter, KavrelPainting::capsule(chip.adjusted(0.5, 0.5, -0.5, -0.5)),
                                  Theme::elevatedFill.resolve(palette), Theme::border.resolve(palette));
    painter->setFont(chipFont);
    painter->drawText(chip, Qt::AlignCenter, duration);
    y += titleRowHeight + rowSpacing;

    // Preview, at most two lines.
    const QString preview = Text::nilIfEmpty(item.previewText)
                                .value_or(Style::localized(QStringLiteral("Preview text is not available yet.")));
    const QFont previewFont = Style::font(15, QFont::Medium);
    painter->setFont(previewFont);
    painter->setPen(Theme::secondaryText.resolve(palette));
    const double lineSpacing = QFontMetricsF(previewFont).lineSpacing();
    const QStringList lines = Style::elidedLines(preview, previewFont, g.content.width(), previewLines);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        painter->drawText(QRectF(g.content.left(), y + double(i) * lineSpacing, g.content.width(), lineSpacing),
                          Qt::AlignLeft | Qt::AlignTop, lines.at(i));
    }
    // Advances by the reserved preview height, not by the lines drawn, so the pills line up with
    // what sizeHint counted.
    y += g.previewHeight + rowSpacing;

    // Metadata and status pills, each group flowing onto more rows when the card is narrow.
    for (const QList<Pill> &pills : {metaPills(item), statusPills(item)}) {
        const QList<QPointF> positions = flow(pills, g.content.width());
        for (qsizetype i = 0; i < pills.size(); ++i) {
            const Pill &pill = pills.at(i);
            paintPill(*painter, palette, g.content.left() + positions.at(i).x(), y + positions.at(i).y(), pill.text,
                      pill.symbol, pill.look);
        }
        y += flowHeight(pills, g.content.width()) + rowSpacing;
    }
    painter->restore();

    // Open and Delete.
    if (busy)
        painter->setOpacity(0.6);
    const QFont buttonFont = Style::font(15, QFont::DemiBold);
    // When spinning, the spinner takes the symbol's slot and is drawn at m_spinnerPhase. The text
    // begins 8 px after the slot, as actionButtonWidth assumes.
    auto paintButton = [&](const QRectF &area, const QString &text, const QString &symbol, bool spinning,
                           const QColor &foreground, const QColor &fill, const QColor &stroke) {
        KavrelPainting::fillAndStroke(*painter,
                                      KavrelPainting::continuousRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 14),
                                      fill, stroke);
        const QRectF symbolRect(area.left() + 16, area.center().y() - 6.5, 13, 13);
        if (spinning)
            KavrelPainting::drawSpinner(*painter, symbolRect, foreground, m_spinnerPhase);
        else
            KavrelSymbols::paint(*painter, symbolRect, symbol, foreground);
        painter->setFont(buttonFont);
        painter->setPen(foreground);
        painter->drawText(QRectF(symbolRect.right() + 8, area.top(), area.right() - symbolRect.right() - 8, area.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    paintButton(g.open, openTitle(), QStringLiteral("eye"), opening, Theme::primaryText.resolve(palette),
                Theme::elevatedFill.resolve(palette), Theme::border.resolve(palette));
    // The Delete stroke is its foreground colour at 28% opacity.
    paintButton(g.remove, deleteTitle(deleting), QStringLiteral("trash"), deleting,
                Style::deleteForeground.resolve(palette), Style::deleteFill.resolve(palette),
                Style::deleteForeground.resolve(palette, 0.28));
    // The button ring is drawn last, so the button fill cannot cover it.
    if (keyboardOnCard && keyboardOnButton) {
        const bool open = m_keyboardPart == Part::open;
        const QRectF button = (open ? g.open : g.remove).adjusted(1, 1, -1, -1);
        KavrelFocusRing::paint(*painter, m_listView, KavrelPainting::continuousRoundedRect(button, 13),
                               (open ? Theme::elevatedFill : Style::deleteFill).resolve(palette));
    }
    painter->restore();
}

// Title, open and remove do not overlap, because content ends 18 px left of the buttons. The
// preview, the pills and the padding give none.
KavrelHistorySessionCardDelegate::Part KavrelHistorySessionCardDelegate::partAt(const QRect &rect,
                                                                                const QPoint &point) const
{
    const Geometry g = geometry(rect);
    if (g.open.contains(point))
        return Part::open;
    if (g.remove.contains(point))
        return Part::remove;
    if (g.title.contains(point))
        return Part::title;
    return Part::none;
}

// none stands for the whole card, without the spacing below it.
QRect KavrelHistorySessionCardDelegate::partArea(const QRect &rect, Part part) const
{
    const Geometry g = geometry(rect);
    switch (part) {
    case Part::none:
        return g.card.toAlignedRect();
    case Part::title:
        return g.title.toAlignedRect();
    case Part::open:
        return g.open.toAlignedRect();
    case Part::remove:
        return g.remove.toAlignedRect();
    }
    return QRect();
}

// The card and its title share the session title as their name. Delete's name switches to Deleting
// during a deletion.
QString KavrelHistorySessionCardDelegate::partName(const MeetingSessionHistoryListItem &item, Part part) const
{
    switch (part) {
    case Part::none:
    case Part::title:
        return cardTitle(item);
    case Part::open:
        return openTitle();
    case Part::remove:
        return deleteTitle(isDeleting(item));
    }
    return QString();
}

// Title and open both emit openRequested. Returns false, with no signal, for none or when
// acceptsActions rejects the item.
bool KavrelHistorySessionCardDelegate::trigger(const MeetingSessionHistoryListItem &item, Part part)
{
    if (part == Part::none || !acceptsActions(item))
        return false;
    if (part == Part::remove)
        Q_EMIT deleteRequested(item);
    else
        Q_EMIT openRequested(item);
    return true;
}

// Only left-button releases are handled here; other event types go to the base delegate. A release
// on an item that acceptsActions rejects returns true, so the click is consumed without a signal.
bool KavrelHistorySessionCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                                   const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *listModel = qobject_cast<const KavrelHistorySessionListModel *>(model);
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (!listModel || mouse->button() != Qt::LeftButton)
        return false;
    const MeetingSessionHistoryListItem item = listModel->item(index.row());
    if (!acceptsActions(item))
        return true;
    return trigger(item, partAt(option.rect, mouse->position().toPoint()));
}

// Shows the Open tooltip over the title row or the Open button; other places fall back to the base
// behaviour.
bool KavrelHistorySessionCardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                                 const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const Part part = partAt(option.rect, event->pos());
    if (part == Part::title || part == Part::open) {
        QToolTip::showText(event->globalPos(), openTitle(), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

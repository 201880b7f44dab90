/*
 * Draws small capsule badges inside a QTextDocument as custom inline objects, in two looks:
 * timestamps and one other kind. format() packs the kind, label and colours into custom
 * character-format properties, and install() registers one handler on the document's layout under
 * objectType. The layout then calls intrinsicSize to measure each badge and drawObject to paint
 * it, and both read the same properties. Per-kind Measures cache a font, its metrics and label
 * widths.
 */
#include "workspace/widgets/DialogueBadgeObject.h"

#include "kit/widgets/KavrelPainting.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QPainter>
#include <QTextDocument>

namespace {

// The ids start above QTextFormat::UserProperty so they cannot clash with Qt's own format
// properties.
enum Property {
    kindProperty = QTextFormat::UserProperty + 1,
    labelProperty,
    textColorProperty,
    fillColorProperty,
};

constexpr double badgeHorizontalPadding = 6;
constexpr double badgeVerticalPadding = 2;

QFont badgeFont(DialogueBadgeObject::Kind kind)
{
    QFont font = kind == DialogueBadgeObject::Kind::timestamp ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                                                : QFont();
    font.setPixelSize(10);
    font.setWeight(kind == DialogueBadgeObject::Kind::timestamp ? QFont::Medium : QFont::DemiBold);
    return font;
}

} // namespace

void DialogueBadgeObject::install(QTextDocument *document)
{
    // The handler is parented to the document, so it is destroyed along with it.
    auto *handler = new DialogueBadgeObject(document);
    document->documentLayout()->registerHandler(objectType, handler);
}

QTextCharFormat DialogueBadgeObject::format(Kind kind, const QString &label, const QColor &textColor, const QColor &fillColor)
{
    QTextCharFormat format;
    format.setObjectType(objectType);
    format.setProperty(kindProperty, int(kind));
    format.setProperty(labelProperty, label);
    format.setProperty(textColorProperty, textColor);
    format.setProperty(fillColorProperty, fillColor);
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    return format;
}

DialogueBadgeObject::Measures &DialogueBadgeObject::measuresFor(Kind kind)
{
    // There are two cache slots: index 0 for timestamps and index 1 for every other kind.
    Measures &measures = m_measures[kind == Kind::timestamp ? 0 : 1];
    // The system's fonts may change while the program runs.
    const QFont font = badgeFont(kind);
    // Widths measured with an old font would be wrong, so a changed font rebuilds the metrics and
    // drops every cached width.
    if (!measures.metrics || font != measures.font) {
        measures.font = font;
        measures.metrics.emplace(font);
        measures.widths.clear();
    }
    return measures;
}

QSizeF DialogueBadgeObject::intrinsicSize(QTextDocument *, int, const QTextFormat &format)
{
    Measures &measures = measuresFor(Kind(format.intProperty(kindProperty)));
    const QString label = format.stringProperty(labelProperty);
    auto width = measures.widths.constFind(label);
    if (width == measures.widths.constEnd()) {
        // Every row has a time of its own; the rows on screen are what counts.
        if (measures.widths.size() >= 512)
            measures.widths.clear();
        width = measures.widths.insert(label, measures.metrics->horizontalAdvance(label));
    }
    // The label advance gets 6 px on each side and the line height 2 px above and below. For
    // example, an advance of 40 and a height of 13 give a 52×17 badge.
    return QSizeF(*width + 2 * badgeHorizontalPadding, measures.metrics->height() + 2 * badgeVerticalPadding);
}

void DialogueBadgeObject::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int, const QTextFormat &format)
{
    const auto kind = Kind(format.intProperty(kindProperty));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(KavrelPainting::capsule(rect), format.property(fillColorProperty).value<QColor>());
    painter->setPen(format.property(textColorProperty).value<QColor>());
    // Going through measuresFor keeps the drawn font identical to the one the size was measured
    // with.
    painter->setFont(measuresFor(kind).font);
    painter->drawText(rect, Qt::AlignCenter, format.stringProperty(labelProperty));
    painter->restore();
}

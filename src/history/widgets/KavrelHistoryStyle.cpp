/*
 * Shared look for the history screen: pixel-sized fonts, plain-text label factories whose colour
 * follows the palette, and a routine that wraps text into a capped number of lines. ColoredLabel
 * resolves its dynamic colour again on every palette change and can elide itself to its width.
 * ReadableLabel adds keyboard focus and reading through KavrelReadableText. The localization
 * helpers pass text straight to the shared store.
 */
#include "history/widgets/KavrelHistoryStyle.h"

#include "kit/widgets/KavrelReadableText.h"
#include "localization/KavrelLocalizationStore.h"

#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QTextLayout>
#include <QTextOption>
#include <QFontMetricsF>
#include <QStringList>

#include <algorithm>

namespace KavrelHistoryStyle {

namespace {

// Follows the palette: the colour is resolved whenever the label's palette changes.
class ColoredLabel : public QLabel
{
public:
    // The colour is applied at once, so the label is tinted before any palette change.
    ColoredLabel(KavrelDynamicColor color, QWidget *parent) : QLabel(parent), m_color(color) { applyColor(); }

    // The full text is kept and used as the tooltip. An Ignored horizontal policy and a 1 px
    // minimum let layouts shrink the label below its text width, and each resize elides the text
    // again.
    void setElidedText(const QString &text)
    {
        m_fullText = text;
        m_elides = true;
        setToolTip(text);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(1);
        applyElision();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        // setPalette inside applyColor sends another PaletteChange. The m_applying guard stops
        // that from recursing.
        if (event->type() == QEvent::PaletteChange && !m_applying)
            applyColor();
        QLabel::changeEvent(event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        applyElision();
    }

private:
    void applyElision()
    {
        if (m_elides)
            setText(fontMetrics().elidedText(m_fullText, Qt::ElideRight, std::max(1, contentsRect().width())));
    }

    void applyColor()
    {
        m_applying = true;
        QPalette p = palette();
        // Resolved from the label's current palette, so the result follows whatever palette it
        // inherits.
        p.setColor(QPalette::WindowText, m_color.resolve(p));
        p.setColor(QPalette::Text, m_color.resolve(p));
        setPalette(p);
        m_applying = false;
    }

    KavrelDynamicColor m_color;
    bool m_applying = false;
    bool m_elides = false;
    QString m_fullText;
};

// A text of a meeting: the keyboard comes to it and reads it, as a screen reader does.
class ReadableLabel final : public ColoredLabel, public KavrelReadableText
{
public:
    using ColoredLabel::ColoredLabel;

    QString readableText() const override { return text(); }

protected:
    // readKey takes the keys it handles; the rest fall back to normal label handling.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!readKey(event))
            ColoredLabel::keyPressEvent(event);
    }
};

} // namespace

QFont font(double pixelSize, QFont::Weight weight, Design design)
{
    // Monospaced uses the system fixed font, and every other design uses the default font. The
    // pixel size is truncated to an int.
    QFont result = design == Design::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    result.setPixelSize(int(pixelSize));
    result.setWeight(weight);
    return result;
}

QLabel *plainLabel(const QString &text, const QFont &font, KavrelDynamicColor color, QWidget *parent)
{
    auto *label = new ColoredLabel(color, parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    return label;
}

QLabel *readableLabel(const QString &text, const QFont &font, KavrelDynamicColor color, const QString &name)
{
    // Created without a parent, so whoever receives it must reparent or delete it.
    auto *label = new ReadableLabel(color, nullptr);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setAccessibleName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // After the flags, which leave a label the mouse selects to clicks alone.
    label->setFocusPolicy(Qt::StrongFocus);
    return label;
}

QLabel *oneLineLabel(const QString &text, const QFont &font, KavrelDynamicColor color, QWidget *parent)
{
    auto *label = new ColoredLabel(color, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // The font is set before the text, so the first elision measures with the right metrics.
    label->setElidedText(text);
    return label;
}

// Newlines become line separators, so QTextLayout breaks at them. Returns at most maxLines trimmed
// lines. When text is left over after the last allowed line, that line shows as much of the
// remaining text as fits, joined with spaces, then an ellipsis.
QStringList elidedLines(const QString &text, const QFont &font, double width, int maxLines)
{
    QString flowing = text;
    flowing.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFontMetricsF metrics(font);
    QTextLayout layout(flowing, font);
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere); // a word longer than the line is broken too
    layout.setTextOption(wrapping);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The line's own text, without its separator, is what gets stored when nothing follows it
        // or the line limit is not yet reached.
        const QString own = flowing.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed();
        const bool more = line.textStart() + line.textLength() < flowing.size();
        if (lines.size() < maxLines - 1 || !more) {
            lines.append(own);
            continue;
        }
        // The last line shows as much of the rest as fits, then the ellipsis.
        QString rest = flowing.mid(line.textStart());
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        QString elided = metrics.elidedText(rest, Qt::ElideRight, width);
        if (elided == rest) // the rest fits only because its own line break was dropped
            elided = metrics.elidedText(own + QChar(0x2026), Qt::ElideRight, width);
        lines.append(elided);
    }
    layout.endLayout();
    return lines;
}

QString localizedMessage(const QString &text)
{
    return KavrelLocalizationStore::shared().localizedMessage(text);
}

// The single argument is passed as a one-element list.
QString localizedFormat(const QString &format, const QString &argument)
{
    return KavrelLocalizationStore::shared().localizedFormat(format, QStringList(argument));
}

} // namespace KavrelHistoryStyle

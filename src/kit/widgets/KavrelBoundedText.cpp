#include "kit/widgets/KavrelBoundedText.h"

#include "kit/widgets/KavrelReadableText.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <memory>

namespace {

// Asks `ask` for the place a client means by `offset` (-2 the caret, -1 the end of the text), when
// it lies in the text; an answer whose range does not lie in the text is no answer.
template<typename Ask>
QString inRange(const QAccessibleTextInterface &qt, int offset, int *startOffset, int *endOffset, Ask ask)
{
    *startOffset = *endOffset = -1;
    const int count = qt.characterCount();
    if (offset == -2)
        offset = qt.cursorPosition();
    else if (offset == -1)
        offset = count;
    if (offset < 0 || offset > count)
        return QString();
    QString found = ask(offset);
    if (*startOffset < 0 || *startOffset > *endOffset || *endOffset > count) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    return found;
}

// A widget whose text the keyboard reads, with a caret of its own.
KavrelReadableText *readable(QObject *object)
{
    return object && object->isWidgetType() ? dynamic_cast<KavrelReadableText *>(static_cast<QWidget *>(object)) : nullptr;
}

// The words a part shows, as a text that no one selects or edits, and whose caret is the one the
// keyboard reads it with, where it has one. Items are found by Qt's own helpers, which the bounds
// around it keep from looping.
class Words final : public QAccessibleTextInterface
{
public:
    Words(std::function<QString()> words, QObject *object) : m_words(std::move(words)), m_object(object) {}

    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override
    {
        const KavrelReadableText *reader = readable(m_object.data());
        return reader ? reader->readingCaret() : 0;
    }
    void setCursorPosition(int position) override
    {
        if (KavrelReadableText *reader = readable(m_object.data()))
            reader->setReadingCaret(position);
    }
    QString text(int startOffset, int endOffset) const override
    {
        const QString words = m_words();
        if (startOffset < 0 || startOffset > words.size() || endOffset < startOffset)
            return QString();
        return words.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(m_words().size()); }
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int, int) override {}
    // The words carry no attributes: the whole text is one run.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        const int count = characterCount();
        const bool inText = offset >= 0 && offset <= count;
        *startOffset = inText ? 0 : -1;
        *endOffset = inText ? count : -1;
        return QString();
    }

private:
    // The lines of the label read, as last laid out (a client asks for the characters of a line
    // one by one), or none.
    const QTextLayout *labelLines() const;

    std::function<QString()> m_words;
    QPointer<QObject> m_object;
    mutable std::unique_ptr<QTextLayout> m_lines;
    // What they were laid out from.
    mutable QString m_linesKey;
};

// A button's or a label's text as it shows: "&" marks the letter underlined, "&&" shows one.
QString withoutMnemonics(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown.append(text.at(i));
    }
    return shown;
}

// A field that hides what is typed into it behind its mask.
const QLineEdit *secretField(const QObject *object)
{
    const auto *field = qobject_cast<const QLineEdit *>(object);
    return field && field->echoMode() != QLineEdit::Normal ? field : nullptr;
}

// The mask of `length` characters of the secret `field`: the character it draws for each, or none
// at all where it shows nothing.
QString maskOf(const QLineEdit &field, qsizetype length)
{
    if (field.echoMode() == QLineEdit::NoEcho)
        return QString();
    const QChar mask(char16_t(field.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, &field)));
    return QString(length, mask);
}

// The item of a mask before, at or after `offset` (`step` -1, 0, 1): each character alone, and
// otherwise the mask whole, which has no words or lines a reader could tell apart.
QString maskItem(const QString &mask, int offset, int step, QAccessible::TextBoundaryType boundaryType,
                 int *startOffset, int *endOffset)
{
    *startOffset = *endOffset = -1;
    if (boundaryType == QAccessible::CharBoundary) {
        const int at = offset + step;
        if (at < 0 || at >= mask.size())
            return QString();
        *startOffset = at;
        *endOffset = at + 1;
        return mask.mid(at, 1);
    }
    if (step != 0 || mask.isEmpty())
        return QString();
    *startOffset = 0;
    *endOffset = int(mask.size());
    return mask;
}

// Where the character at `inLayout` of `layout` lies, in the coordinates the layout is placed in:
// its line's height, its own width (a line's end a sliver); none where it is not laid out.
QRectF areaInLayout(const QTextLayout &layout, int inLayout)
{
    const QTextLine line = layout.lineForTextPosition(inLayout);
    if (!line.isValid())
        return QRectF();
    const qreal leading = line.cursorToX(inLayout, QTextLine::Leading);
    const qreal trailing = line.cursorToX(inLayout, QTextLine::Trailing);
    const QRectF area(std::min(leading, trailing), line.y(), std::max<qreal>(1, std::abs(trailing - leading)), line.height());
    return area.translated(layout.position());
}

// The middle of the pixel at `point`, which a character covers or not.
QPointF pixelMiddle(const QPoint &point)
{
    return QPointF(point) + QPointF(0.5, 0.5);
}

// The character of `layout` at `point` (in the coordinates it is placed in): the one under it,
// else the nearest one of the line nearest it; -1 where nothing is laid out.
int nearestInLayout(const QTextLayout &layout, const QPointF &point)
{
    if (layout.lineCount() == 0)
        return -1;
    const QPointF inLayout = point - layout.position();
    const auto distance = [&inLayout](const QTextLine &line) {
        return std::max<qreal>({0, line.y() - inLayout.y(), inLayout.y() - (line.y() + line.height())});
    };
    QTextLine line = layout.lineAt(0);
    for (int index = 1; index < layout.lineCount(); ++index) {
        if (distance(layout.lineAt(index)) < distance(line))
            line = layout.lineAt(index);
    }
    int at = line.xToCursor(inLayout.x(), QTextLine::CursorOnCharacter);
    if (line.textLength() > 0)
        at = std::clamp(at, line.textStart(), line.textStart() + line.textLength() - 1);
    return at;
}

// Where the corner of a text view's viewport lies in its document, as it is scrolled.
QPointF scrolledTo(const QTextEdit &view)
{
    return QPointF(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
}

// Where the character at `offset` of a text view lies in its viewport; none for a character
// outside the document or not laid out.
QRectF characterArea(const QTextEdit &view, int offset)
{
    const QTextDocument *document = view.document();
    if (offset < 0 || offset >= document->characterCount() - 1)
        return QRectF();
    const QTextBlock block = document->findBlock(offset);
    const QTextLayout *layout = block.layout();
    if (!layout)
        return QRectF();
    return areaInLayout(*layout, offset - block.position()).translated(-scrolledTo(view));
}

// The character at a point of a text view's viewport: the one under it, else the nearest one of
// the line nearest it.
int characterAt(const QTextEdit &view, const QPoint &inViewport)
{
    const QTextDocument *document = view.document();
    const QPointF inDocument = scrolledTo(view) + pixelMiddle(inViewport);
    const int nearest = document->documentLayout()->hitTest(inDocument, Qt::FuzzyHit);
    const QTextBlock block = document->findBlock(std::max(0, nearest));
    const int inBlock = nearest >= 0 && block.layout() ? nearestInLayout(*block.layout(), inDocument) : -1;
    return inBlock < 0 ? -1 : block.position() + inBlock;
}

// A label's words laid out as it draws its plain text: in its contents box less its margin and
// indent, wrapped where it wraps, lines a leading apart, placed by its alignment. None where the
// words are not the text it draws (rich text, a mnemonic's marks).
std::unique_ptr<QTextLayout> labelLayout(const QLabel &label, const QString &words)
{
    const QString text = label.text();
    const bool rich = label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich || words != text)
        return nullptr;
    const Qt::Alignment alignment = QStyle::visualAlignment(label.layoutDirection(), label.alignment());
    QRectF box = label.contentsRect().adjusted(label.margin(), label.margin(), -label.margin(), -label.margin());
    if (const int indent = label.indent(); indent > 0) {
        box.adjust(alignment & Qt::AlignLeft ? indent : 0, alignment & Qt::AlignTop ? indent : 0,
                   alignment & Qt::AlignRight ? -indent : 0, alignment & Qt::AlignBottom ? -indent : 0);
    }
    // A line break keeps its place in the text as the break the label draws.
    QString drawn = words;
    drawn.replace(QLatin1Char('\n'), QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(drawn, label.font());
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(label.wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
    option.setTextDirection(label.layoutDirection());
    layout->setTextOption(option);
    const qreal leading = QFontMetricsF(label.font()).leading();
    qreal height = -leading;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(box.width());
        height += leading;
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout->endLayout();
    qreal top = box.top();
    if (alignment & Qt::AlignBottom)
        top = box.bottom() - height;
    else if (alignment & Qt::AlignVCenter)
        top += (box.height() - height) / 2;
    layout->setPosition(QPointF(box.left(), top));
    return layout;
}

const QTextLayout *Words::labelLines() const
{
    const auto *label = qobject_cast<const QLabel *>(m_object.data());
    if (!label)
        return nullptr;
    const QString words = m_words();
    const QRect box = label->contentsRect();
    const QString key = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8\n")
                            .arg(box.width())
                            .arg(box.height())
                            .arg(label->margin())
                            .arg(label->indent())
                            .arg(int(label->alignment()))
                            .arg(label->wordWrap())
                            .arg(int(label->layoutDirection()))
                            .arg(label->font().key())
                        + words;
    if (key != m_linesKey) {
        m_lines = labelLayout(*label, words);
        m_linesKey = key;
    }
    return m_lines.get();
}

QRect Words::characterRect(int offset) const
{
    const auto *label = qobject_cast<const QLabel *>(m_object.data());
    const QTextLayout *layout = labelLines();
    if (!layout || offset < 0 || offset >= layout->text().size())
        return QRect();
    const QRect seen = areaInLayout(*layout, offset).toAlignedRect() & label->rect();
    return seen.isEmpty() ? QRect() : seen.translated(label->mapToGlobal(QPoint(0, 0)));
}

int Words::offsetAtPoint(const QPoint &point) const
{
    const auto *label = qobject_cast<const QLabel *>(m_object.data());
    const QTextLayout *layout = labelLines();
    const QPoint inLabel = label ? label->mapFromGlobal(point) : QPoint();
    return layout && label->rect().contains(inLabel) ? nearestInLayout(*layout, pixelMiddle(inLabel)) : -1;
}

} // namespace

KavrelBoundedText::KavrelBoundedText(const QObject *object, QAccessibleTextInterface *qtText)
    : m_qt(qtText)
    , m_field(qobject_cast<const QLineEdit *>(object))
    , m_view(qobject_cast<const QTextEdit *>(object))
    , m_qtMayLoop(qobject_cast<const QLineEdit *>(object) || qobject_cast<const QAbstractSpinBox *>(object))
{
}

std::unique_ptr<QAccessibleEvent> KavrelBoundedText::masked(QAccessibleEvent *event)
{
    const QLineEdit *field = secretField(event->object());
    if (!field)
        return nullptr;
    QObject *object = event->object();
    std::unique_ptr<QAccessibleEvent> told;
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
        told = std::make_unique<QAccessibleTextInsertEvent>(object, inserted->changePosition(),
                                                            maskOf(*field, inserted->textInserted().size()));
        break;
    }
    case QAccessible::TextRemoved: {
        const auto *removed = static_cast<QAccessibleTextRemoveEvent *>(event);
        told = std::make_unique<QAccessibleTextRemoveEvent>(object, removed->changePosition(),
                                                            maskOf(*field, removed->textRemoved().size()));
        break;
    }
    case QAccessible::TextUpdated: {
        const auto *updated = static_cast<QAccessibleTextUpdateEvent *>(event);
        told = std::make_unique<QAccessibleTextUpdateEvent>(object, updated->changePosition(),
                                                            maskOf(*field, updated->textRemoved().size()),
                                                            maskOf(*field, updated->textInserted().size()));
        break;
    }
    case QAccessible::ValueChanged: {
        const QVariant value = static_cast<QAccessibleValueChangeEvent *>(event)->value();
        if (value.typeId() != QMetaType::QString)
            return nullptr;
        told = std::make_unique<QAccessibleValueChangeEvent>(object, maskOf(*field, value.toString().size()));
        break;
    }
    default:
        return nullptr;
    }
    told->setChild(event->child());
    if (event->type() != QAccessible::ValueChanged) {
        static_cast<QAccessibleTextCursorEvent *>(told.get())
            ->setCursorPosition(static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition());
    }
    return told;
}

KavrelBoundedText::KavrelBoundedText(std::function<QString()> words, QObject *object)
    : m_words(std::make_unique<Words>(std::move(words), object))
    , m_qt(m_words.get())
    , m_qtMayLoop(true)
{
}

KavrelBoundedText::~KavrelBoundedText() = default;

QString KavrelBoundedText::shownWords(const QAccessibleInterface *part)
{
    if (!part || !part->isValid())
        return QString();
    const QObject *object = part->object();
    if (const KavrelReadableText *reader = readable(part->object()))
        return reader->readableText();
    if (const auto *label = qobject_cast<const QLabel *>(object); label && !label->text().isEmpty()) {
        const QString text = label->text();
        const bool rich = label->textFormat() == Qt::RichText
                          || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        if (rich)
            return QTextDocumentFragment::fromHtml(text).toPlainText();
        return label->buddy() ? withoutMnemonics(text) : text;
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(object); button && !button->text().isEmpty())
        return withoutMnemonics(button->text());
    return part->text(QAccessible::Name);
}

void KavrelBoundedText::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    m_qt->selection(selectionIndex, startOffset, endOffset);
}

int KavrelBoundedText::selectionCount() const
{
    return m_qt->selectionCount();
}

void KavrelBoundedText::addSelection(int startOffset, int endOffset)
{
    m_qt->addSelection(startOffset, endOffset);
}

void KavrelBoundedText::removeSelection(int selectionIndex)
{
    m_qt->removeSelection(selectionIndex);
}

void KavrelBoundedText::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    m_qt->setSelection(selectionIndex, startOffset, endOffset);
}

int KavrelBoundedText::cursorPosition() const
{
    return m_qt->cursorPosition();
}

void KavrelBoundedText::setCursorPosition(int position)
{
    m_qt->setCursorPosition(position);
}

QString KavrelBoundedText::text(int startOffset, int endOffset) const
{
    const QLineEdit *field = secretField(m_field);
    if (!field)
        return m_qt->text(startOffset, endOffset);
    const QString mask = maskOf(*field, field->text().size());
    if (startOffset < 0 || startOffset > mask.size() || endOffset < startOffset)
        return QString();
    return mask.mid(startOffset, endOffset - startOffset);
}

QString KavrelBoundedText::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                            int *endOffset) const
{
    return inRange(*this, offset, startOffset, endOffset, [&](int at) {
        if (secretField(m_field))
            return maskItem(text(0, characterCount()), at, -1, boundaryType, startOffset, endOffset);
        return m_qt->textBeforeOffset(at, boundaryType, startOffset, endOffset);
    });
}

QString KavrelBoundedText::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                           int *endOffset) const
{
    return inRange(*this, offset, startOffset, endOffset, [&](int at) {
        if (secretField(m_field))
            return maskItem(text(0, characterCount()), at, 1, boundaryType, startOffset, endOffset);
        return m_qt->textAfterOffset(at, boundaryType, startOffset, endOffset);
    });
}

QString KavrelBoundedText::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                        int *endOffset) const
{
    return inRange(*this, offset, startOffset, endOffset, [&](int at) {
        if (secretField(m_field))
            return maskItem(text(0, characterCount()), at, 0, boundaryType, startOffset, endOffset);
        const bool wordOrSentence = boundaryType == QAccessible::WordBoundary || boundaryType == QAccessible::SentenceBoundary;
        if (m_qtMayLoop && wordOrSentence)
            return itemAt(at, boundaryType, startOffset, endOffset);
        // The line at the end of a text is its last one, as at its last character (a caret sent
        // there by Ctrl+End is on it); Qt's text views answer an empty line.
        const bool lineOrParagraph = boundaryType == QAccessible::LineBoundary || boundaryType == QAccessible::ParagraphBoundary;
        if (lineOrParagraph && at > 0 && at == characterCount())
            --at;
        return m_qt->textAtOffset(at, boundaryType, startOffset, endOffset);
    });
}

int KavrelBoundedText::characterCount() const
{
    const QLineEdit *field = secretField(m_field);
    return field ? int(maskOf(*field, field->text().size()).size()) : m_qt->characterCount();
}

QRect KavrelBoundedText::characterRect(int offset) const
{
    if (!m_view)
        return m_qt->characterRect(offset);
    // Only where it is seen: a character scrolled away lies at no place on the screen.
    const QWidget *viewport = m_view->viewport();
    const QRect seen = characterArea(*m_view, offset).toAlignedRect() & viewport->rect();
    return seen.isEmpty() ? QRect() : seen.translated(viewport->mapToGlobal(QPoint(0, 0)));
}

int KavrelBoundedText::offsetAtPoint(const QPoint &point) const
{
    if (!m_view)
        return m_qt->offsetAtPoint(point);
    // Anywhere in the view, its frame and scroll bar included, the character nearest in sight.
    const QPoint inView = m_view->mapFromGlobal(point);
    if (!m_view->rect().contains(inView))
        return -1;
    const QRect seen = m_view->viewport()->geometry();
    if (seen.isEmpty())
        return -1;
    const QPoint inSight(std::clamp(inView.x(), seen.left(), seen.right()), std::clamp(inView.y(), seen.top(), seen.bottom()));
    return characterAt(*m_view, inSight - seen.topLeft());
}

void KavrelBoundedText::scrollToSubstring(int startIndex, int endIndex)
{
    m_qt->scrollToSubstring(startIndex, endIndex);
}

QString KavrelBoundedText::attributes(int offset, int *startOffset, int *endOffset) const
{
    // A run holds the offset asked, in the text's own offsets. Qt's line edit answers an empty run
    // at the offset, and its text views one for the character before the end when asked at the
    // end (whose range may reach past it, to the end of the paragraph): a client drops whatever
    // piece of a line has no run. The end of the text lies in the run of its last character; a
    // text with no run of its own (no attributes, or a secret's mask) is one run.
    *startOffset = *endOffset = -1;
    const int count = characterCount();
    if (offset == -2)
        offset = cursorPosition();
    else if (offset == -1)
        offset = count;
    if (offset < 0 || offset > count)
        return QString();
    const int asked = std::max(0, std::min(offset, count - 1));
    int start = -1;
    int end = -1;
    QString found = count > 0 && !secretField(m_field) ? m_qt->attributes(asked, &start, &end) : QString();
    end = std::min(end, count);
    if (start < 0 || start > asked || end <= asked) {
        start = 0;
        end = count;
        found.clear();
    }
    *startOffset = start;
    *endOffset = end;
    return found;
}

QString KavrelBoundedText::itemAt(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                  int *endOffset) const
{
    const QString text = m_qt->text(0, m_qt->characterCount());
    if (text.isEmpty())
        return QString();
    QTextBoundaryFinder finder(boundaryType == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                         : QTextBoundaryFinder::Sentence,
                               text);
    const auto atEdge = [&finder] {
        return finder.isAtBoundary()
               && (finder.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem));
    };
    // Back to where the item at the offset starts, or to where the one before it ends (a space or
    // a full stop after a word is an item of its own); at the end of the text, as at its last
    // character. Where none is found the item starts the text.
    finder.setPosition(offset);
    if (offset == text.size())
        finder.toPreviousBoundary();
    while (finder.position() > 0 && !atEdge())
        finder.toPreviousBoundary();
    const qsizetype start = std::max<qsizetype>(0, finder.position());
    // On to where it ends, or to the end of the text.
    finder.setPosition(start);
    qsizetype end = text.size();
    while (finder.toNextBoundary() > 0 && finder.position() < text.size()) {
        if (atEdge()) {
            end = finder.position();
            break;
        }
    }
    *startOffset = int(start);
    *endOffset = int(end);
    return text.mid(start, end - start);
}

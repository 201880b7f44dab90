/*
 * Builds the sign-in message strip: a 22-pixel badge at the top left beside a word-wrapped label,
 * both in one tint, over a faint rounded panel painted by the strip itself. setText passes every
 * text through the localization store before showing it, so text() returns the shown, localized
 * text rather than what was passed in. The badge fills a circle with the tint resolved at 0.18 and
 * draws the exclamation symbol at full tint.
 */
#include "signin/widgets/AuthMessageStrip.h"

#include "localization/KavrelLocalizationStore.h"
#include "kit/widgets/KavrelPainting.h"
#include "kit/widgets/KavrelSpokenNotice.h"
#include "signin/widgets/SignInSymbols.h"
#include "signin/widgets/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

// The tinted circle with the exclamation mark.
class StripBadge final : public QWidget
{
public:
    StripBadge(KavrelDynamicColor tint, QWidget *parent) : QWidget(parent), m_tint(tint) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_tint.resolve(palette(), 0.18));
        painter.drawEllipse(rect());
        // An 11-pixel symbol centred in the 22-pixel badge: (22 - 11) / 2 = 5.5 on each side.
        SignInSymbols::paint(painter, QRectF(5.5, 5.5, 11, 11), QStringLiteral("exclamationmark"), m_tint.resolve(palette()));
    }

private:
    KavrelDynamicColor m_tint;
};

} // namespace

AuthMessageStrip::AuthMessageStrip(KavrelDynamicColor tint, const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_tint(tint)
    , m_label(new ThemedLabel(QString(), 13, QFont::Medium, KavrelSystemColors::secondaryLabel, this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(new StripBadge(tint, this), 0, Qt::AlignTop);
    m_label->setWordWrap(true);
    m_label->setContentsMargins(0, 2, 0, 0); // the first line level with the badge
    layout->addWidget(m_label, 1, Qt::AlignTop);
    // Goes through setText so the first text is localized like any later one.
    setText(text);
}

void AuthMessageStrip::setText(const QString &text)
{
    m_label->setText(KavrelLocalizationStore::shared().localizedMessage(text));
}

void AuthMessageStrip::makeSpoken()
{
    KavrelSpokenNotice::follow(m_label);
}

QString AuthMessageStrip::text() const
{
    return m_label->text();
}

void AuthMessageStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel stroke on pixel centres inside the widget; the corner
    // radius is 14.
    const QPainterPath shape = KavrelPainting::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14);
    // The panel fill is the tint resolved at 0.08 and its outline at 0.16, fainter than the
    // badge's 0.18.
    painter.fillPath(shape, m_tint.resolve(palette(), 0.08));
    painter.strokePath(shape, QPen(m_tint.resolve(palette(), 0.16), 1));
}

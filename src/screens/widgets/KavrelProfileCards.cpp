/*
 * Builds the profile screen's cards and rows as free functions, each returning a new parentless
 * widget that the caller places in a layout, which then owns it. Titles and labels pass through
 * localized() inside these builders, so callers hand in untranslated keys; billing builders take
 * their wording, tint and whether to offer an action from KavrelBillingDisplay. Callbacks arrive
 * as std::function and are checked for emptiness at click time. Each connection uses the row or
 * card as its context, so it ends when that widget is deleted.
 */
#include "screens/widgets/KavrelProfileCards.h"

#include "localization/KavrelLocalizationStore.h"
#include "kit/widgets/KavrelPainting.h"
#include "kit/widgets/KavrelPill.h"
#include "screens/KavrelBillingDisplay.h"
#include "screens/widgets/KavrelAvatarView.h"
#include "screens/widgets/KavrelPaintedWidget.h"
#include "screens/widgets/KavrelScreenButton.h"
#include "screens/widgets/KavrelScreenLabel.h"
#include "screens/widgets/KavrelScreenPanel.h"
#include "screens/widgets/KavrelSymbolView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace KavrelProfileCards {

namespace {

// Shared by the inline error card's tinted panel and its button, so both carry the same colour.
const KavrelDynamicColor errorTint = KavrelStatusTints::red;
const KavrelDynamicColor accent = kavrelFixed({0.17, 0.54, 0.95, 1});

// The 50 px minimum gives single-line rows one common height; rows with wrapped text grow past it.
KavrelScreenPanel *rowPanel(qreal radius)
{
    auto *panel = new KavrelScreenPanel(KavrelScreenPanel::Look{radius});
    panel->setMinimumHeight(50);
    return panel;
}

// Text is taken as given; each caller decides whether it goes through localized() first.
KavrelScreenLabel *label(const QString &text, int size, QFont::Weight weight, KavrelDynamicColor color)
{
    return new KavrelScreenLabel(text, size, weight, color);
}

} // namespace

// Title and optional subtitle are localized here. With no subtitle, no label is added, but the
// extra gap before the content still is.
QWidget *sectionCard(const QString &title, const std::optional<QString> &subtitle, QWidget *content)
{
    KavrelScreenPanel::Look look;
    look.radius = 28;
    look.fill = KavrelProfileTheme::cardFill;
    auto *card = new KavrelScreenPanel(look);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(6);
    layout->addWidget(label(localized(title), 24, QFont::Bold, KavrelProfileTheme::primaryText));
    if (subtitle) {
        auto *subtitleLabel = label(localized(*subtitle), 15, QFont::Medium, KavrelProfileTheme::secondaryText);
        subtitleLabel->setWordWrap(true);
        layout->addWidget(subtitleLabel);
    }
    // The spacer sits between two layout gaps of 6, so the content starts 6 + 12 + 6 = 24 px below
    // the text above it.
    layout->addSpacing(12);
    layout->addWidget(content);
    return card;
}

// Name and email are shown as given, not localized, and both can be selected for copying. The
// loader is passed through so the avatar view can fetch the picture from avatarURL.
QWidget *identityHero(const QString &displayName, const QString &email, const QString &initials,
                      const std::optional<QString> &avatarURL, KavrelAvatarLoader *loader)
{
    auto *hero = new KavrelScreenPanel(KavrelScreenPanel::Look{24});
    auto *layout = new QHBoxLayout(hero);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(16);

    KavrelAvatarView::Look avatarLook;
    avatarLook.discSize = 68;
    avatarLook.pictureSize = 60;
    avatarLook.initialsPixelSize = 20;
    avatarLook.surface = KavrelProfileTheme::avatarSurface;
    avatarLook.ring = KavrelProfileTheme::cardBorder;
    // The disc is 68 px and the picture 60 px, which leaves an 8 px difference across the disc for
    // the ring.
    auto *avatar = new KavrelAvatarView(loader, avatarLook);
    avatar->setObjectName(QStringLiteral("profileAvatar"));
    avatar->setAvatar(initials, avatarURL);
    layout->addWidget(avatar);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    // Stretches above and below the two labels centre them vertically beside the taller avatar.
    texts->addStretch(1);
    auto *name = label(displayName, 24, QFont::Bold, KavrelProfileTheme::primaryText);
    name->setSelectable(true);
    name->setWordWrap(true);
    auto *address = label(email, 15, QFont::Medium, KavrelProfileTheme::secondaryText);
    address->setSelectable(true);
    texts->addWidget(name);
    texts->addWidget(address);
    texts->addStretch(1);
    // Stretch factor 1 lets the text column take all the width the avatar leaves.
    layout->addLayout(texts, 1);
    return hero;
}

// Both title and value go through localized(). Each label gets stretch 1, so they split the width
// left of the symbol evenly, and the value is right-aligned and selectable.
QWidget *infoRow(const QString &title, const QString &value, const QString &symbol)
{
    auto *row = rowPanel(18);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(14);
    layout->addWidget(new KavrelSymbolView(symbol, 15, kavrelFixed({0.17, 0.54, 0.95, 1})));
    // Long texts wrap rather than widen the page.
    auto *titleLabel = label(localized(title), 16, QFont::Medium, KavrelProfileTheme::secondaryText);
    titleLabel->setWordWrap(true);
    layout->addWidget(titleLabel, 1);
    auto *valueLabel = label(localized(value), 16, QFont::Medium, KavrelProfileTheme::primaryText);
    valueLabel->setSelectable(true);
    valueLabel->setWordWrap(true);
    valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(valueLabel, 1);
    return row;
}

// One tint drives fill, border and text, at 10 %, 18 % and full opacity. The 13 px DemiBold font
// is set on the pill after its look.
QWidget *badge(const QString &title, KavrelDynamicColor tint)
{
    auto *pill = new KavrelPill;
    KavrelPill::Look look;
    look.fill = tint;
    look.fillOpacity = 0.1;
    look.stroke = tint;
    look.strokeOpacity = 0.18;
    look.foreground = tint;
    look.horizontalPadding = 12;
    look.height = 32;
    pill->setLook(look);
    QFont pillFont = pill->font();
    pillFont.setPixelSize(13);
    pillFont.setWeight(QFont::DemiBold);
    pill->setFont(pillFont);
    pill->setText(localized(title));
    return pill;
}

QWidget *billingStatusBadge(const KavrelBillingSummary &summary)
{
    // Status title and tint both come from KavrelBillingDisplay for the same summary, so the
    // wording and the colour of the badge always agree.
    QWidget *statusBadge = badge(KavrelBillingDisplay::statusTitle(summary, KavrelLocalizationStore::shared()),
                                 KavrelBillingDisplay::statusTint(summary));
    // The object name lets the badge be found with findChild.
    statusBadge->setObjectName(QStringLiteral("billingStatusBadge"));
    return statusBadge;
}

// The action button appears only when KavrelBillingDisplay::showsBillingAction allows it. Without
// it, the row holds just the symbol and the two stacked texts.
QWidget *billingPlanRow(const KavrelBillingSummary &summary, std::function<void()> openBilling)
{
    auto *row = rowPanel(18);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(14);
    layout->addWidget(new KavrelSymbolView(QStringLiteral("creditcard"), 15, accent));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(localized(QStringLiteral("Current plan")), 16, QFont::Medium, KavrelProfileTheme::secondaryText));
    auto *plan = label(localized(KavrelBillingDisplay::planName(summary)), 16, QFont::Medium, KavrelProfileTheme::primaryText);
    plan->setWordWrap(true);
    texts->addWidget(plan);
    layout->addLayout(texts, 1);
    if (KavrelBillingDisplay::showsBillingAction(summary)) {
        KavrelCapsuleButton::Look look = KavrelScreenButton::look(KavrelProfileTheme::secondaryText, KavrelProfileTheme::primaryText);
        look.fillOpacity = 0.08;
        look.strokeOpacity = 0.35;
        look.height = 28;
        auto *button = KavrelScreenButton::make(localized(KavrelBillingDisplay::billingActionTitle(summary)), look);
        button->setSymbol(QStringLiteral("arrow.up.right"));
        button->setObjectName(QStringLiteral("billingActionButton"));
        button->setToolTip(localized(QStringLiteral("Open billing in the web app")));
        // openBilling is captured by value. The row is the connection's context, so the handler
        // goes away with the row; an empty function makes the click do nothing.
        QObject::connect(button, &QAbstractButton::clicked, row, [openBilling] {
            if (openBilling)
                openBilling();
        });
        layout->addWidget(button);
    }
    return row;
}

// A panel washed with its tint: the colour at 8 % inside a border of it at 18 %.
static KavrelScreenPanel::Look tintedPanelLook(KavrelDynamicColor tint, double radius)
{
    KavrelScreenPanel::Look look;
    look.radius = radius;
    look.fill = tint;
    look.fillOpacity = 0.08;
    look.stroke = tint;
    look.strokeOpacity = 0.18;
    return look;
}

// A tinted strip of wrapping text led by a painted dot. The dot is a faint 11 px-radius disc
// filling the 22 × 22 widget, resolved with 0.14, and a 4 px-radius core in the full tint.
QWidget *statusStrip(const QString &text, KavrelDynamicColor tint)
{
    auto *strip = new KavrelScreenPanel(tintedPanelLook(tint, 16));
    strip->setObjectName(QStringLiteral("statusStrip"));
    auto *layout = new QHBoxLayout(strip);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    layout->addWidget(new KavrelPaintedWidget(QSize(22, 22), [tint](QPainter &painter, const QRectF &bounds,
                                                                    const QPalette &palette, qreal) {
        QPainterPath outer;
        outer.addEllipse(bounds.center(), 11, 11);
        painter.fillPath(outer, tint.resolve(palette, 0.14));
        QPainterPath inner;
        inner.addEllipse(bounds.center(), 4, 4);
        painter.fillPath(inner, tint.resolve(palette));
    }), 0, Qt::AlignTop);
    auto *textLabel = label(localized(text), 14, QFont::Medium, KavrelProfileTheme::primaryText);
    textLabel->setObjectName(QStringLiteral("statusStripText"));
    textLabel->setWordWrap(true);
    // Matches the dot's 22 px, so a single line of text centres against it.
    textLabel->setMinimumHeight(22);
    layout->addWidget(textLabel, 1);
    return strip;
}

// The message goes through localizedMessage rather than localized(), while the action title uses
// localized(). An empty action makes the button do nothing.
QWidget *inlineErrorCard(const QString &text, const QString &actionTitle, std::function<void()> action)
{
    auto *card = new KavrelScreenPanel(tintedPanelLook(errorTint, 20));
    card->setObjectName(QStringLiteral("inlineErrorCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(14);
    auto *message = label(KavrelLocalizationStore::shared().localizedMessage(text), 15, QFont::Medium, KavrelProfileTheme::primaryText);
    message->setWordWrap(true);
    message->setSelectable(true);
    layout->addWidget(message);
    auto *button = KavrelScreenButton::make(localized(actionTitle), KavrelScreenButton::look(errorTint, errorTint));
    button->setObjectName(QStringLiteral("inlineErrorAction"));
    QObject::connect(button, &QAbstractButton::clicked, card, [action] {
        if (action)
            action();
    });
    layout->addWidget(button, 0, Qt::AlignLeft);
    return card;
}

// The loading state of a section: a spinner beside a localized message.
QWidget *loadingCard(const QString &text)
{
    auto *card = new KavrelScreenPanel(KavrelScreenPanel::Look{20});
    card->setObjectName(QStringLiteral("loadingCard"));
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    auto *spinner = new KavrelPaintedWidget(QSize(20, 20), [](QPainter &painter, const QRectF &bounds, const QPalette &,
                                                              qreal phase) {
        // The spinner is drawn inset by 1 px on every side, so it fills 18 × 18 of its 20 × 20
        // widget.
        KavrelPainting::drawSpinner(painter, bounds.adjusted(1, 1, -1, -1), QColor::fromRgbF(0.17f, 0.54f, 0.95f), phase);
    });
    // Spinning starts at once, since the card only exists while something is loading.
    spinner->setSpinning(true);
    layout->addWidget(spinner);
    layout->addWidget(label(localized(text), 15, QFont::Medium, KavrelProfileTheme::primaryText), 1);
    return card;
}

} // namespace KavrelProfileCards

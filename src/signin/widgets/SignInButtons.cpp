/*
 * Factory functions for the sign-in screens' buttons, built on the kit's capsule, link and icon
 * buttons. Each one fills in a Look, sets a themed font and a title looked up through localized;
 * the capsule and icon buttons paint their symbols with SignInSymbols::paint.
 */
#include "signin/widgets/SignInButtons.h"

#include "localization/KavrelLocalizationStore.h"
#include "signin/widgets/SignInSymbols.h"
#include "signin/widgets/SignInTheme.h"
#include "signin/widgets/ThemedLabel.h"

namespace SignInButtons {

namespace {

// Opaque white, used as the foreground of both capsule styles.
constexpr KavrelDynamicColor white = kavrelFixed({1, 1, 1, 1});

} // namespace

// A primary button whose fill runs from buttonLeading to buttonTrailing. The 52-pixel look height
// is matched by a fixed widget height, and the button expands horizontally. Title and symbol go
// through setAction, so callers can relabel the same button later.
KavrelCapsuleButton *action(const QString &titleKey, const QString &symbol, QWidget *parent)
{
    KavrelCapsuleButton::Look look;
    look.fill = SignInTheme::buttonLeading;
    look.fillOpacity = 1;
    look.fillEnd = SignInTheme::buttonTrailing;
    look.gradientAcross = true;
    look.strokeOpacity = 0;
    look.foreground = white;
    look.cornerRadius = 14;
    look.inset = 0;
    look.height = 52;
    look.horizontalPadding = 24;
    look.symbolSize = 17;
    look.symbolSpacing = 10;
    look.paintSymbol = SignInSymbols::paint;
    look.darkensWhenPressed = true;
    look.disabledOpacity = 0.55;
    auto *button = new KavrelCapsuleButton(parent);
    button->setLook(look);
    button->setFont(ThemedLabel::font(16, QFont::Bold));
    button->setFixedHeight(52);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAction(button, titleKey, symbol);
    return button;
}

// Looks the key up at call time; calling it again swaps title and symbol while the look stays
// unchanged.
void setAction(KavrelCapsuleButton *button, const QString &titleKey, const QString &symbol)
{
    button->setText(localized(titleKey));
    button->setSymbol(symbol);
}

// Fills with one tint that fades to 82% opacity at its end and casts a shadow in that tint. The
// bottom margin of 22, against a top margin of 7, leaves room for the shadow's 10-pixel downward
// offset. Unlike action, it sets no fixed height or size policy.
KavrelCapsuleButton *callToAction(const QString &titleKey, const QString &symbol, KavrelDynamicColor tint,
                                  QWidget *parent)
{
    KavrelCapsuleButton::Look look;
    look.fill = tint;
    look.fillOpacity = 1;
    look.fillEnd = tint;
    look.fillEndOpacity = 0.82;
    look.brightensOnHover = false;
    look.strokeOpacity = 0;
    look.foreground = white;
    look.inset = 0;
    look.height = 58;
    look.margins = QMarginsF(14, 7, 14, 22);
    look.shadow =
        KavrelCapsuleButton::Shadow{.color = tint, .opacity = 0.24, .blurRadius = 18, .offset = QPointF(0, 10)};
    look.horizontalPadding = 26;
    look.symbolSize = 16;
    look.symbolSpacing = 12;
    look.paintSymbol = SignInSymbols::paint;
    look.darkensWhenPressed = true;
    look.disabledOpacity = 0.72;
    auto *button = new KavrelCapsuleButton(parent);
    button->setLook(look);
    button->setFont(ThemedLabel::font(17, QFont::Bold));
    button->setText(localized(titleKey));
    button->setSymbol(symbol);
    return button;
}

KavrelLinkButton *link(const QString &key, int pixelSize, QWidget *parent)
{
    auto *link = new KavrelLinkButton(localized(key), parent);
    link->setFont(ThemedLabel::font(pixelSize, QFont::DemiBold));
    return link;
}

KavrelIconButton *symbol(QWidget *parent)
{
    // Only the symbol painter departs from the icon button's default look.
    KavrelIconButton::Look look;
    look.paintSymbol = SignInSymbols::paint;
    return new KavrelIconButton(look, parent);
}

} // namespace SignInButtons

/*
 * A capsule-shaped pair of buttons: one pops up a menu of microphones, the other turns microphone
 * capture on or off through the session. refresh() reads the session's listening and busy state,
 * restyles both buttons, swaps the toggle's symbol, tooltips and accessible names, then repaints.
 * The device menu is rebuilt from the session on each click of the menu button. paintEvent draws
 * the capsule fill, its outline and a divider in the layout gap, in red while listening and in the
 * secondary colour otherwise. The control shows the session as of its last refresh(), which the
 * constructor calls once.
 */
#include "app/widgets/KavrelMiniMicrophoneControl.h"

#include "kit/widgets/KavrelFocusHold.h"
#include "localization/KavrelLocalizationStore.h"
#include "kit/KavrelPalette.h"
#include "session/KavrelSessionSurface.h"
#include "kit/widgets/KavrelCapsuleButton.h"
#include "kit/widgets/KavrelPainting.h"
#include "kit/widgets/KavrelSymbols.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

namespace {

// Darker on a light window and lighter on a dark one, so the symbols read at 3:1 or more on both.
constexpr KavrelDynamicColor microphoneRed = kavrelDynamic({0.76, 0.11, 0.13, 1}, {1.0, 0.45, 0.43, 1});

// Microphone red at opacity `listening` while the microphone listens, else the secondary
// colour at opacity `idle`.
QColor ruleColour(bool isListening, const QPalette &palette, double listening, double idle)
{
    // The two opacities differ per call site, for example a fill of 0.055 while listening against
    // 0.1 when idle.
    return isListening ? microphoneRed.resolve(palette, listening) : KavrelSystemColors::secondaryLabel.resolve(palette, idle);
}

} // namespace

KavrelMiniMicrophoneControl::KavrelMiniMicrophoneControl(KavrelSessionSurface &session, QWidget *parent)
    : QWidget(parent), m_session(session), m_menuButton(new KavrelCapsuleButton), m_toggle(new KavrelCapsuleButton),
      m_menu(std::make_unique<QMenu>())
{
    // Neither button draws a background, so the capsule painted by paintEvent shows behind both.
    for (KavrelCapsuleButton *button : {m_menuButton, m_toggle}) {
        KavrelCapsuleButton::Look look;
        look.drawsBackground = false;
        button->setLook(look);
    }
    m_menuButton->setSymbol(QStringLiteral("ellipsis"));
    m_menuButton->setFixedContentSize(QSize(30, 32));
    m_toggle->setFixedContentSize(QSize(34, 32));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1); // the divider is painted in this gap
    row->addWidget(m_menuButton);
    row->addWidget(m_toggle);

    // The menu is rebuilt just before it pops up, so it lists the devices and selection of that
    // moment. It opens below the button's bottom-left corner, mapped to screen coordinates.
    connect(m_menuButton, &QAbstractButton::clicked, this, [this] {
        rebuildDeviceMenu();
        m_menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
    });
    // The click only asks the session to toggle; the look changes when refresh() runs again.
    connect(m_toggle, &QAbstractButton::clicked, this, [this] { m_session.toggleMicrophoneCapture(); });
    refresh();
}

KavrelMiniMicrophoneControl::~KavrelMiniMicrophoneControl() = default;

bool KavrelMiniMicrophoneControl::isListening() const
{
    return m_session.isMicrophoneListening();
}

void KavrelMiniMicrophoneControl::refresh()
{
    // Read once, so the colour, symbol and tooltip chosen below all agree.
    const bool listening = isListening();
    const KavrelDynamicColor foreground = listening ? microphoneRed : KavrelSystemColors::secondaryLabel;
    for (KavrelCapsuleButton *button : {m_menuButton, m_toggle}) {
        KavrelCapsuleButton::Look look = button->look();
        look.foreground = foreground;
        // The toggle's symbol is drawn at 14 and the ellipsis at 13.
        look.symbolSize = button == m_toggle ? 14 : 13;
        button->setLook(look);
    }
    m_toggle->setSymbol(listening ? QStringLiteral("mic.fill") : QStringLiteral("mic.slash.fill"));
    m_toggle->setToolTip(listening ? localized("Turn microphone off. Right-click to choose a microphone.")
                                   : localized("Turn microphone on. Right-click to choose a microphone."));
    m_menuButton->setToolTip(localized("Select microphone"));
    // Both show only a symbol: the tooltips describe them, these names say what they are.
    m_menuButton->setAccessibleName(m_menuButton->toolTip());
    // The toggle is named after the selected device, filling the %@ placeholder with its name.
    m_toggle->setAccessibleName(KavrelLocalizationStore::shared().localizedFormat(
        QStringLiteral("Mic: %@"), QStringList{m_session.selectedMicrophoneName()}));
    // Each button on its own: the one with the keyboard keeps it while the microphone switches.
    const bool available = !m_session.isBusy() && !m_session.isMicrophoneBusy();
    for (KavrelCapsuleButton *button : {m_menuButton, m_toggle})
        KavrelFocusHold::setAvailable(button, available);
    // The capsule's colours depend on the listening state, so the whole widget is repainted.
    update();
}

void KavrelMiniMicrophoneControl::rebuildDeviceMenu()
{
    // Clearing first keeps repeated clicks from piling up duplicate entries.
    m_menu->clear();
    const QList<MicrophoneInputDevice> devices = m_session.availableMicrophones();
    if (devices.isEmpty()) {
        // With no devices the menu holds a single disabled line, so it never opens empty.
        m_menu->addAction(localized("No microphone devices available"))->setEnabled(false);
        return;
    }
    // Icons take the menu's text colour, so the checkmark and mic symbols match the item text.
    const QColor iconColour = m_menu->palette().color(QPalette::WindowText);
    const QString selected = m_session.selectedMicrophoneID();
    for (const MicrophoneInputDevice &device : devices) {
        // The current device is marked with a checkmark and disabled, so choosing it again cannot
        // happen.
        const bool isSelected = device.id == selected;
        // The id is copied so the lambda holds its own value after the loop's reference goes away.
        const QString id = device.id;
        QAction *action = m_menu->addAction(KavrelSymbols::icon(isSelected ? QStringLiteral("checkmark") : QStringLiteral("mic"), iconColour),
                                            device.name, this, [this, id] { m_session.selectMicrophone(id); });
        action->setData(id);
        action->setEnabled(!isSelected);
    }
}

void KavrelMiniMicrophoneControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only m_toggle is tested; refresh() gives both buttons the same availability.
    if (!KavrelFocusHold::looksAvailable(m_toggle))
        painter.setOpacity(0.5);
    const bool listening = isListening();
    // The half-pixel inset puts a one-pixel stroke on pixel centres, so the capsule's edge is not
    // clipped.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    KavrelPainting::fillAndStroke(painter, KavrelPainting::capsule(area), ruleColour(listening, palette(), 0.055, 0.1),
                                  ruleColour(listening, palette(), 0.88, 0.18));
    // QRect::right() is left + width - 1, so adding 1 gives the spacing pixel. For example, a
    // button at x 0 that is 30 wide has right() 29, so the divider sits at x 30.
    const qreal x = m_menuButton->geometry().right() + 1;
    // An 18-pixel divider centred vertically: in a widget 32 high it runs from y 7 to y 25.
    painter.fillRect(QRectF(x, (height() - 18) / 2.0, 1, 18), ruleColour(listening, palette(), 0.28, 0.22));
}

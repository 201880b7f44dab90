/*
 * A button that toggles microphone capture on the view model and shows a microphone symbol, the
 * selected device's name and a child level-bar widget. A right-click menu chooses the device or
 * starts and stops a test. Model signals call refresh(), which updates the tooltip, accessible
 * name, availability and bars, then drops the cached face. The rounded face and its shadow are
 * rendered once into m_face and reused on every repaint. The symbol, label and focus ring are
 * drawn on top each time. Resizes and palette, font, enabled or style changes also drop the cached
 * face.
 */
#include "workspace/widgets/WorkspaceMicrophoneControl.h"

#include "kit/widgets/KavrelFocusHold.h"
#include "localization/KavrelLocalizationStore.h"
#include "kit/KavrelPalette.h"
#include "kit/widgets/KavrelButtonKeys.h"
#include "kit/widgets/KavrelFocusRing.h"
#include "kit/widgets/KavrelPainting.h"
#include "kit/widgets/KavrelSymbols.h"
#include "session/SubtitleViewModel.h"
#include "workspace/widgets/MicrophoneLevelBars.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>

namespace {
// The face is 46 px tall. The widget adds 6 px below it for the shadow, which is offset 4 px down.
constexpr int microphoneFaceHeight = 46;
constexpr int padding = 14;
constexpr int microphoneSpacing = 8;
constexpr int microphoneSymbolSize = 16;
constexpr int microphoneShadowRoom = 6;
constexpr int maximumLabelWidth = 220;
const QColor listeningFill = QColor::fromRgbF(0.84, 0.16, 0.17);
// Both dynamic colours are resolved against the current palette when painting.
constexpr KavrelDynamicColor idleFill = kavrelDynamic({1, 1, 1, 0.58}, {1, 1, 1, 0.08});
constexpr KavrelDynamicColor idleBorder = kavrelDynamic({0, 0, 0, 0.06}, {1, 1, 1, 0.06});
} // namespace

WorkspaceMicrophoneControl::WorkspaceMicrophoneControl(SubtitleViewModel &viewModel, QWidget *parent)
    : QAbstractButton(parent), m_viewModel(viewModel), m_bars(new MicrophoneLevelBars(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, &viewModel, &SubtitleViewModel::toggleMicrophoneCapture);
    // These are the state signals that affect the tooltip, name, availability or face. Each
    // triggers a full refresh.
    for (auto signal : {&SubtitleViewModel::isMicrophoneListeningChanged, &SubtitleViewModel::isMicrophoneTestingChanged,
                        &SubtitleViewModel::isBusyChanged, &SubtitleViewModel::isMicrophoneBusyChanged,
                        &SubtitleViewModel::selectedMicrophoneNameChanged,
                        &SubtitleViewModel::availableMicrophonesChanged}) {
        connect(&viewModel, signal, this, &WorkspaceMicrophoneControl::refresh);
    }
    // A language change re-localises the tooltip and the "Mic:" label.
    connect(&viewModel.localization(), &KavrelLocalizationStore::languageChanged, this, &WorkspaceMicrophoneControl::refresh);
    // The level changes many times a second: only the bars follow it.
    connect(&viewModel, &SubtitleViewModel::microphoneLevelChanged, this, [this] {
        // The bars animate while listening or testing and sit still otherwise.
        m_bars->setLevel(m_viewModel.microphoneLevel(), m_viewModel.isMicrophoneListening() || m_viewModel.isMicrophoneTesting());
    });
    refresh();
}

QFont WorkspaceMicrophoneControl::labelFont() const
{
    QFont font = this->font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    return font;
}

QString WorkspaceMicrophoneControl::labelText() const
{
    return m_viewModel.localization().localizedFormat(QStringLiteral("Mic: %@"), QStringList{m_viewModel.selectedMicrophoneName()});
}

void WorkspaceMicrophoneControl::refresh()
{
    const bool listening = m_viewModel.isMicrophoneListening();
    const KavrelLocalizationStore &texts = m_viewModel.localization();
    setToolTip(texts.localized(listening ? QStringLiteral("Turn microphone off. Right-click to choose a microphone.")
                                         : QStringLiteral("Turn microphone on. Right-click to choose a microphone.")));
    setAccessibleName(labelText());
    // Availability is set here and read back through looksAvailable when painting, which dims the
    // face and content to half opacity.
    KavrelFocusHold::setAvailable(this, !m_viewModel.isBusy() && !m_viewModel.isMicrophoneBusy());
    m_bars->setLevel(m_viewModel.microphoneLevel(), listening || m_viewModel.isMicrophoneTesting());
    // The label text may have changed width, and sizeHint depends on it.
    updateGeometry();
    forgetFace();
}

QSize WorkspaceMicrophoneControl::sizeHint() const
{
    // For example, a 120 px label gives 28 + 16 + 8 + 122 + 8 + bar width, and the height is 46 +
    // 6 = 52. The label part is capped at 220 px, and the label is elided in the paint step beyond
    // that.
    const int label = std::min(maximumLabelWidth, QFontMetrics(labelFont()).horizontalAdvance(labelText()) + 2);
    return QSize(padding * 2 + microphoneSymbolSize + microphoneSpacing + label + microphoneSpacing + m_bars->width(),
                 microphoneFaceHeight + microphoneShadowRoom);
}

void WorkspaceMicrophoneControl::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // A new size makes the kept face the wrong size. The bars' backdrop is cleared too, so they
    // never show a stale copy.
    m_face = QPixmap();
    m_bars->setOpaqueBackdrop(QPixmap());
    // The bars are right-aligned inside the padding and centred on the 46 px face, not on the full
    // height that includes the shadow room.
    m_bars->move(width() - padding - m_bars->width(), (microphoneFaceHeight - m_bars->height()) / 2);
}

void WorkspaceMicrophoneControl::paintEvent(QPaintEvent *event)
{
    // The level bars above repaint many times a second while someone speaks, and each of their
    // repaints passes through here: the button's shape and shadow are drawn once and kept. The
    // symbol and the label are drawn over them directly, as text drawn into a transparent image
    // would look heavier.
    const qreal ratio = devicePixelRatioF();
    // The face is rebuilt when there is none or when the window moved to a screen with a different
    // pixel ratio.
    if (m_face.isNull() || m_face.devicePixelRatio() != ratio) {
        // The pixmap is sized in device pixels; setting its ratio lets it be drawn at logical
        // size.
        m_face = QPixmap(size() * ratio);
        m_face.setDevicePixelRatio(ratio);
        m_face.fill(Qt::transparent);
        QPainter facePainter(&m_face);
        paintFace(facePainter);
        facePainter.end();
        // While listening the face under the bars is solid: the bars draw it themselves and their
        // many repaints stop at them instead of going through this button and everything below it.
        const bool solidUnderBars = m_viewModel.isMicrophoneListening() && KavrelFocusHold::looksAvailable(this);
        // An empty pixmap tells the bars to stay transparent, so their repaints again go through
        // this button.
        m_bars->setOpaqueBackdrop(solidUnderBars ? m_face : QPixmap());
    }
    QPainter painter(this);
    const QRect area = event->rect();
    // Only the damaged area is copied, with the source rectangle scaled to device pixels. For
    // example, at ratio 2 the area (10,5 20×10) reads (20,10 40×20) from the face.
    painter.drawPixmap(area, m_face, QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
    // The ring follows the keyboard's use of the window, which the kept face knows nothing of.
    const QRectF face(0.5, 0.5, width() - 1, microphoneFaceHeight - 1);
    KavrelFocusRing::paint(painter, this, KavrelPainting::continuousRoundedRect(face.adjusted(2.5, 2.5, -2.5, -2.5), 13.5),
                           m_viewModel.isMicrophoneListening() ? listeningFill : idleFill.resolve(palette()));
    // A repaint of the bars alone leaves the symbol and the label, which lie beside them, as they are.
    if (event->region().intersects(contentArea()))
        paintContent(painter);
}

QRect WorkspaceMicrophoneControl::contentArea() const
{
    // The content area ends half a spacing before the bars and is clamped at 0 width if the bars
    // sit further left than that.
    return QRect(0, 0, std::max(0, m_bars->x() - microphoneSpacing / 2), microphoneFaceHeight);
}

void WorkspaceMicrophoneControl::paintFace(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Half opacity marks the control as unavailable. Content painting applies the same rule, so
    // the face and the text dim together.
    if (!KavrelFocusHold::looksAvailable(this))
        painter.setOpacity(0.5);
    const bool listening = m_viewModel.isMicrophoneListening();
    const QRectF face(0.5, 0.5, width() - 1, microphoneFaceHeight - 1);
    const QPainterPath shape = KavrelPainting::continuousRoundedRect(face, 16);
    KavrelPainting::drawSoftShadow(painter, shape, QColor::fromRgbF(0, 0, 0, 0.04), 10, QPointF(0, 4));
    KavrelPainting::fillAndStroke(painter, shape, listening ? listeningFill : idleFill.resolve(palette()),
                                  listening ? QColor::fromRgbF(1, 0.23, 0.19, 0.18) : idleBorder.resolve(palette()));
}

void WorkspaceMicrophoneControl::paintContent(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    if (!KavrelFocusHold::looksAvailable(this))
        painter.setOpacity(0.5);
    const bool listening = m_viewModel.isMicrophoneListening();
    const QColor foreground = listening ? QColor(Qt::white) : KavrelSystemColors::label.resolve(palette());
    KavrelSymbols::paint(painter, QRectF(padding, (microphoneFaceHeight - microphoneSymbolSize) / 2.0,
                                         microphoneSymbolSize, microphoneSymbolSize),
                         listening ? QStringLiteral("mic.fill") : QStringLiteral("mic.slash.fill"), foreground);
    // The label shrinks a little before it is cut.
    QFont font = labelFont();
    const double x = padding + microphoneSymbolSize + microphoneSpacing;
    // For example, a width of 300 with 30 px bars gives x = 38 and room = 300 − 38 − 8 − 30 − 14 =
    // 210 px for the label.
    const double room = width() - x - microphoneSpacing - m_bars->width() - padding;
    const QString label = labelText();
    if (QFontMetricsF(font).horizontalAdvance(label) > room)
        font.setPixelSize(std::max(11, int(14 * 0.8)));
    painter.setFont(font);
    painter.setPen(foreground);
    painter.drawText(QRectF(x, 0, room, microphoneFaceHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(label, Qt::ElideRight, room));
}

void WorkspaceMicrophoneControl::forgetFace()
{
    m_face = QPixmap();
    m_bars->setOpaqueBackdrop(QPixmap());
    // Dropping the face alone would leave the old image on screen until something else repainted.
    update();
}

void WorkspaceMicrophoneControl::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    // The base class handles the event first. Then each listed change alters how the face looks,
    // so the kept one is dropped.
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
    case QEvent::StyleChange:
        forgetFace();
        break;
    default:
        break;
    }
}

void WorkspaceMicrophoneControl::keyPressEvent(QKeyEvent *event)
{
    // Return presses the button through the helper. Every other key, and Return when the helper
    // declines it, gets the default button handling.
    if (!KavrelButtonKeys::pressOnReturn(this, event))
        QAbstractButton::keyPressEvent(event);
}

QMenu *WorkspaceMicrophoneControl::buildMenu(QWidget *parent) const
{
    const KavrelLocalizationStore &texts = m_viewModel.localization();
    auto *menu = new QMenu(parent);
    const QList<MicrophoneInputDevice> devices = m_viewModel.availableMicrophones();
    if (devices.isEmpty()) {
        menu->addAction(texts.localized(QStringLiteral("No microphone devices available")))->setEnabled(false);
    } else {
        const QColor iconColour = KavrelSystemColors::label.resolve(palette());
        for (const MicrophoneInputDevice &device : devices) {
            QAction *action = menu->addAction(device.name);
            // The current device is shown with a checkmark and disabled, so choosing it again does
            // nothing.
            if (device.id == m_viewModel.selectedMicrophoneID()) {
                action->setIcon(KavrelSymbols::icon(QStringLiteral("checkmark"), iconColour));
                action->setEnabled(false);
            } else {
                // The pointer and id are copied, because the lambda runs after this loop, when the
                // device reference no longer exists.
                SubtitleViewModel *viewModel = &m_viewModel;
                const QString id = device.id;
                connect(action, &QAction::triggered, viewModel, [viewModel, id] { viewModel->selectMicrophone(id); });
            }
        }
    }
    menu->addSeparator();
    QAction *test = menu->addAction(texts.localized(m_viewModel.isMicrophoneTesting() ? QStringLiteral("Stop test")
                                                                                     : QStringLiteral("Start test")));
    // Testing needs the model idle and at least one device, just as the empty-list item above
    // says.
    test->setEnabled(!m_viewModel.isBusy() && !m_viewModel.isMicrophoneBusy() && !devices.isEmpty());
    connect(test, &QAction::triggered, &m_viewModel, &SubtitleViewModel::toggleMicrophoneTest);
    return menu;
}

void WorkspaceMicrophoneControl::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu is offered even while the button is disabled; its items say what can be done.
    QMenu *menu = buildMenu(this);
    // The menu frees itself once closed. popup() returns at once, so nothing here outlives the
    // event.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

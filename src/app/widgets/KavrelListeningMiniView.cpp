/*
 * The floating listening view reads everything it shows from the session surface: a header with
 * the status, the chosen microphone, a layout picker, microphone control and stop button;
 * transcript and translation panels in a resizable split; and a footer to expand back to the main
 * window or hide every window. Every text and enabled state is set in refresh, which runs again on
 * session changes, background-only switches, language changes and palette changes. The layout and
 * split fraction live in user defaults: the controls only write them, and applyLayoutSetting reads
 * them back whenever the defaults report either key changed. paintEvent adds the status dot left
 * of the title.
 */
#include "app/widgets/KavrelListeningMiniView.h"

#include "kit/widgets/KavrelFocusHold.h"
#include "localization/KavrelLocalizationStore.h"
#include "app/KavrelMiniListeningTexts.h"
#include "kit/KavrelPalette.h"
#include "session/KavrelSessionSurface.h"
#include "session/PublishedTranscript.h"
#include "kit/widgets/KavrelCapsuleButton.h"
#include "app/widgets/KavrelMiniMicrophoneControl.h"
#include "app/widgets/KavrelMiniTranscriptPanel.h"
#include "app/widgets/KavrelPresentationStore.h"
#include "kit/widgets/KavrelSegmentedPicker.h"
#include "kit/widgets/KavrelSplitContainer.h"
#include "base/KavrelDiagnostics.h"
#include "platform/UserDefaults.h"

#include <QEvent>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Colour of the status dot while a session is active; without one the dot takes the secondary
// label colour instead.
constexpr KavrelDynamicColor sessionRed = kavrelFixed({0.92, 0.05, 0.08, 1});
// Diameter in pixels of the status dot; the status label's indent below (8 + 7 = 15 px) leaves
// room for it before the title text.
constexpr int dotSize = 8;

// Starts from the widget's own font so the family is kept, and overrides only the pixel size and
// weight.
QFont fontOf(const QWidget *widget, int pixelSize, QFont::Weight weight)
{
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

KavrelSplitContainer::Style miniSplitStyle()
{
    KavrelSplitContainer::Style style;
    // Each pane keeps at least 90 px, and the divider is 8 px thick with a 24 px handle.
    style.minimumPane = 90;
    style.dividerExtent = 8;
    style.dividerCrossLength = 24;
    style.spacing = 0;
    style.lowestFraction = 0.2;
    style.highestFraction = 0.8;
    style.divider.handleLength = 24;
    style.divider.handleThickness = 3;
    style.divider.handleRadius = 2;
    style.divider.handleOpacity = 0.2;
    style.divider.showsArrows = true;
    return style;
}

} // namespace

KavrelListeningMiniView::KavrelListeningMiniView(KavrelSessionSurface &session, KavrelPresentationStore &presentation,
                                                 UserDefaults &defaults, std::function<void()> openMainWindow,
                                                 QWidget *parent)
    : QWidget(parent), m_session(session), m_presentation(&presentation), m_defaults(defaults),
      m_openMainWindow(std::move(openMainWindow))
{
    // Header: status and microphone, then the controls.
    m_status = new QLabel;
    m_status->setFont(fontOf(this, 15, QFont::Bold));
    // paintEvent draws the dot at the label's left edge, inside this 15 px indent: 8 px of dot and
    // a 7 px gap.
    m_status->setIndent(dotSize + 7);
    m_microphoneName = new QLabel;
    m_microphoneName->setFont(fontOf(this, 11, QFont::Medium));
    // Plain text, so a microphone name with tag-like characters is shown as written.
    m_microphoneName->setTextFormat(Qt::PlainText);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(m_status);
    titles->addWidget(m_microphoneName);

    // The values "columns" and "rows" are the strings stored under layoutKey and compared in
    // applyLayoutSetting.
    m_layoutPicker = new KavrelSegmentedPicker({{QStringLiteral("columns"), QStringLiteral("rectangle.split.2x1")},
                                                {QStringLiteral("rows"), QStringLiteral("rectangle.split.1x2")}});
    m_layoutPicker->setFixedSize(68, 26);
    // A pick only saves the value; the split changes orientation when the defaults report the
    // change and applyLayoutSetting runs.
    connect(m_layoutPicker, &KavrelSegmentedPicker::picked, this,
            [this](const QString &value) { m_defaults.setString(QString::fromLatin1(layoutKey), value); });

    m_microphone = new KavrelMiniMicrophoneControl(session);
    m_stop = new KavrelCapsuleButton;
    m_stop->setSymbol(QStringLiteral("stop.fill"));
    m_stop->setFixedContentSize(QSize(36, 32));
    // refresh makes this button available only while a session is active and neither it nor the
    // microphone is busy.
    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_session.stopActiveSession(); });

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addLayout(titles);
    header->addStretch(1);
    header->addWidget(m_layoutPicker);
    header->addWidget(m_microphone);
    header->addWidget(m_stop);

    // Panels.
    m_transcript = new KavrelMiniTranscriptPanel(session.publishedTranscript(), PublishedTranscript::Column::transcript);
    m_translation = new KavrelMiniTranscriptPanel(session.publishedTranscript(), PublishedTranscript::Column::translation);
    m_split = new KavrelSplitContainer;
    m_split->setStyle(miniSplitStyle());
    m_split->setPanels(m_transcript, m_translation);
    // Only dragged fractions are saved; applyLayoutSetting restores them, with 0.5 when none is
    // stored.
    connect(m_split, &KavrelSplitContainer::fractionDragged, this,
            [this](double fraction) { m_defaults.setDouble(QString::fromLatin1(splitKey), fraction); });

    // Footer.
    m_expand = new KavrelCapsuleButton;
    connect(m_expand, &QAbstractButton::clicked, this, &KavrelListeningMiniView::expand);
    m_hideCompletely = new KavrelCapsuleButton;
    m_hideCompletely->setSymbol(QStringLiteral("eye.slash"));
    // Both footer buttons share one look: 14 px symbols and 13 px medium text.
    for (KavrelCapsuleButton *button : {m_expand, m_hideCompletely}) {
        KavrelCapsuleButton::Look look;
        look.symbolSize = 14;
        button->setLook(look);
        button->setFont(fontOf(this, 13, QFont::Medium));
    }
    // The button is available only when the store says background-only mode can be entered; with
    // the store gone a click does nothing.
    connect(m_hideCompletely, &QAbstractButton::clicked, this, [this] {
        if (m_presentation)
            m_presentation->enterBackgroundOnlyMode();
    });
    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addWidget(m_expand);
    footer->addWidget(m_hideCompletely);
    footer->addStretch(1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    column->addLayout(header);
    column->addWidget(m_split, 1);
    column->addLayout(footer);

    // The keyboard reads the window as a reader does: the header left to right, then the footer.
    const QList<QWidget *> readingOrder{m_layoutPicker, m_microphone->menuButton(), m_microphone->toggleButton(),
                                        m_stop, m_expand, m_hideCompletely};
    // Links each control to the next, picker to menu to toggle to stop to expand to hide: six
    // widgets, five links.
    for (qsizetype i = 1; i < readingOrder.size(); ++i)
        setTabOrder(readingOrder[i - 1], readingOrder[i]);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape does what the Expand button does.
    connect(escape, &QShortcut::activated, this, &KavrelListeningMiniView::expand);

    connect(&m_session, &KavrelSessionSurface::changed, this, &KavrelListeningMiniView::refresh);
    connect(&presentation, &KavrelPresentationStore::isBackgroundOnlyChanged, this, &KavrelListeningMiniView::refresh);
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == QLatin1String(layoutKey) || key == QLatin1String(splitKey))
            applyLayoutSetting();
    });
    connect(&KavrelLocalizationStore::shared(), &KavrelLocalizationStore::languageChanged, this, &KavrelListeningMiniView::refresh);
    // Layout first, then the microphone label's colour, then refresh fills every text, so the view
    // is complete before it is first shown.
    applyLayoutSetting();
    applySecondaryColour();
    refresh();
}

void KavrelListeningMiniView::expand()
{
    // Restoring goes through the presentation store with the opener given at construction; if the
    // store is gone, nothing happens.
    if (m_presentation)
        m_presentation->restoreApplication(m_openMainWindow);
}

void KavrelListeningMiniView::applySecondaryColour()
{
    // Only the microphone label takes the secondary colour, resolved against the view's palette at
    // this moment, so a PaletteChange must run this again.
    QPalette secondary = m_microphoneName->palette();
    secondary.setColor(QPalette::WindowText, KavrelSystemColors::secondaryLabel.resolve(palette()));
    m_microphoneName->setPalette(secondary);
}

QString KavrelListeningMiniView::statusTitle() const
{
    // KavrelMiniListeningTexts picks the title key from the busy, active and status values; only
    // then is it localized.
    return localized(KavrelMiniListeningTexts::statusTitleKey(m_session.isBusy(), m_session.hasActiveSession(), m_session.status()));
}

void KavrelListeningMiniView::refresh()
{
    m_status->setText(statusTitle());
    m_microphoneName->setText(m_session.selectedMicrophoneName());
    m_microphone->refresh();
    // A stop while the session or microphone is busy is not offered, nor one with no session.
    KavrelFocusHold::setAvailable(m_stop,
                                  m_session.hasActiveSession() && !m_session.isBusy() && !m_session.isMicrophoneBusy());
    m_stop->setToolTip(localized(QStringLiteral("Stop Listening")));
    m_stop->setAccessibleName(localized(QStringLiteral("Stop Listening")));
    m_layoutPicker->setToolTip(localized(QStringLiteral("Switch transcript layout")));
    m_layoutPicker->setAccessibleName(m_layoutPicker->toolTip());
    // Segment names follow the picker's order: "columns" then "rows".
    m_layoutPicker->setSegmentNames({localized(QStringLiteral("Side by side")), localized(QStringLiteral("One above the other"))});
    m_split->setDividerAccessibleName(localized(QStringLiteral("Resize transcript panels")));

    // The panels follow the rows themselves; what is read here is small.
    m_transcript->setContent(localized(QStringLiteral("Live transcript")), m_session.liveSubtitlePreview(),
                             localized(QStringLiteral("Waiting for speech...")), QStringLiteral("waveform"));
    // The translation title and placeholder come already made by the session, unlike the
    // transcript's, which are localized here.
    m_translation->setContent(m_session.translationPanelTitle(), m_session.liveTranslationPreview(),
                              m_session.translationPlaceholderText(), QStringLiteral("character.bubble"));
    // With translation off the translation panel is hidden entirely.
    m_translation->setVisible(m_session.isTranslationEnabled());

    m_expand->setText(localized(QStringLiteral("Expand КАВРЕЛ")));
    m_hideCompletely->setText(localized(QStringLiteral("Hide completely")));
    m_hideCompletely->setToolTip(localized(QStringLiteral("Keep listening with all КАВРЕЛ windows hidden.")));
    // Hiding everything needs the tray item to come back by.
    KavrelFocusHold::setAvailable(m_hideCompletely, m_presentation && m_presentation->canEnterBackgroundOnlyMode());
    // Repaints so the dot's colour follows hasActiveSession.
    update();
}

void KavrelListeningMiniView::applyLayoutSetting()
{
    // With nothing saved the panels sit side by side.
    const QString layout = m_defaults.stringValue(QString::fromLatin1(layoutKey), QStringLiteral("columns"));
    // Only "rows" stacks the panels; any other text lays them out as columns, with no segment selected.
    m_layoutPicker->setValue(layout);
    m_split->setOrientation(layout == QLatin1String("rows") ? Qt::Vertical : Qt::Horizontal);
    // 0.5 splits the space evenly between the two panels.
    m_split->setFraction(m_defaults.doubleValue(QString::fromLatin1(splitKey), 0.5));
}

void KavrelListeningMiniView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        applySecondaryColour();
        refresh();
    }
    QWidget::changeEvent(event);
}

void KavrelListeningMiniView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // With the presentation store gone the log carries an empty generation.
    const QString generation = m_presentation ? m_presentation->miniWindowGeneration().toString(QUuid::WithoutBraces) : QString();
    qCInfo(KavrelDiagnostics::app()).noquote()
        << QStringLiteral("mini window appeared generation=%1 transcriptChars=%2 translationChars=%3 transcriptDraftChars=%4 translationDraftChars=%5")
               .arg(generation)
               .arg(m_session.subtitlesText().size())
               .arg(m_session.translatedText().size())
               .arg(m_session.liveSubtitlePreview().size())
               .arg(m_session.liveTranslationPreview().size());
}

void KavrelListeningMiniView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Keys the X server sent to the window before it went still reach it, pressed together with
    // the one that sent it away ("Развернуть" or Escape, and Space at once): they go to its
    // focused control, hidden or not, and would stop the meeting or switch the microphone.
    if (event->spontaneous())
        return;
    // Only focus inside this view is cleared; focus elsewhere in the window stays where it is.
    if (QWidget *focused = window()->focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
}

void KavrelListeningMiniView::paintEvent(QPaintEvent *)
{
    // The status dot before the status title.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect status = m_status->geometry();
    // The dot sits at the label's left edge, centred on its middle: a label centred at y 20 gives
    // a top of 20 − 4 + 0.5 = 16.5.
    const QRectF dot(status.left(), status.center().y() - dotSize / 2.0 + 0.5, dotSize, dotSize);
    painter.setPen(Qt::NoPen);
    // Red while a session is active, the secondary label colour otherwise, both resolved against
    // the current palette.
    painter.setBrush(m_session.hasActiveSession() ? sessionRed.resolve(palette()) : KavrelSystemColors::secondaryLabel.resolve(palette()));
    painter.drawEllipse(dot);
}

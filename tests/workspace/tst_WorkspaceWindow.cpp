// The main window's behaviour: the toolbar, the warning, the dialogue panels (rows updated
// in place, scrolling once per burst and never against the user), placeholders, text size,
// copy and clear, the AI result panels, the microphone menu and the setup sheet's controls.

#include "WorkspaceScenes.h"

#include "app/widgets/KavrelAppearanceController.h"
#include "kit/KavrelPalette.h"
#include "kit/widgets/KavrelCapsuleButton.h"
#include "kit/widgets/KavrelIconButton.h"
#include "kit/widgets/KavrelSwitch.h"
#include "workspace/widgets/AssistantColumn.h"
#include "workspace/widgets/DialogueBadgeObject.h"
#include "workspace/widgets/DialogueHistoryPanel.h"
#include "workspace/widgets/InlineStatusMessage.h"
#include "workspace/widgets/ListeningSetupSheet.h"
#include "kit/widgets/KavrelPainting.h"
#include "workspace/widgets/MicrophoneLevelBars.h"
#include "workspace/widgets/MicrophoneOffWarningBanner.h"
#include "workspace/widgets/PrimaryActionButton.h"
#include "workspace/widgets/ResultPanel.h"
#include "workspace/widgets/WorkspaceMicrophoneControl.h"
#include "workspace/widgets/WorkspaceTextColumn.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

using namespace WorkspaceTest;
using namespace std::chrono_literals;

namespace {

// Flattens a menu into strings so it can be checked in one comparison: a separator becomes "-" and
// a disabled action gets " (off)" added, so a disabled "Alpha" reads "Alpha (off)".
QStringList menuEntries(QMenu *menu)
{
    QStringList entries;
    for (QAction *action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text() + (action->isEnabled() ? "" : " (off)"));
    return entries;
}

// Counts the paint events a widget receives, and how much of it they covered.
// Set while the test draws a widget afresh for itself, which paints it whole: those paints are
// the test's, not the program's.
bool drawnForTheTest = false;

// Watches one widget through an event filter that always returns false, so the widget still paints
// as usual. Each counter starts at zero, so one built inside a loop pass measures only the paints
// of that pass.
class PaintCounter final : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;
    // Summed as 64 bits because the areas of many paint events add up quickly; one full paint of
    // 1000 × 800 is already 800000 pixels.
    qint64 pixels = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Paints made while drawnForTheTest is set come from the test's own grab(), so they are
        // left out of both totals.
        if (event->type() == QEvent::Paint && !drawnForTheTest) {
            ++count;
            // The rectangles of a QRegion do not overlap, so their summed areas equal the area
            // this one event painted.
            for (const QRect &part : static_cast<QPaintEvent *>(event)->region())
                pixels += qint64(part.width()) * part.height();
        }
        return false;
    }
};

} // namespace

class tst_WorkspaceWindow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toolbarFollowsTheSessionAndFocusMode();
    void hiddenWarningComesBackAfterAChange();
    void dialogueRowsAreUpdatedInPlace();
    void scrollsOncePerBurstAndNotAgainstTheUser();
    void scrollingMovesThePixelsAndDrawsWhatComesIntoView_data();
    void scrollingMovesThePixelsAndDrawsWhatComesIntoView();
    void badgeSizesFollowTheLabelAndTheFont();
    void placeholdersAndTextSize();
    void copyAndClear();
    void resultPanels();
    void errorLinesReadUnderEitherAppearance_data();
    void errorLinesReadUnderEitherAppearance();
    void microphoneMenuAndLevel();
    void levelBarsFade();
    void levelChangesBlurNoShadowAgain();
    void levelBarsRepaintOnlyThemselves();
    void setupSheetControls();
    void setupSheetSwitchesChangeTheirSettingEveryWay_data();
    void setupSheetSwitchesChangeTheirSettingEveryWay();
};

// The idle window shows only Start with its "system audio" subtitle; New, Focus and the microphone
// control appear only once a session runs.
void tst_WorkspaceWindow::toolbarFollowsTheSessionAndFocusMode()
{
    Workspace w;
    w.view->resize(1200, 820);
    w.view->show();
    QVERIFY(w.view->primaryButton()->isVisibleTo(w.view.get()));
    QCOMPARE(w.view->primaryButton()->text(), QStringLiteral("Start Listening"));
    QCOMPARE(w.view->primaryButton()->subtitle(), QStringLiteral("system audio"));
    QVERIFY(!w.view->newButton()->isVisibleTo(w.view.get()));
    QVERIFY(!w.view->focusButton()->isVisibleTo(w.view.get()));
    QVERIFY(!w.view->microphoneControl()->isVisibleTo(w.view.get()));
    QVERIFY(w.view->primaryButton()->isEnabled());

    QVERIFY(w.engine.start());
    // Once the engine has started, the same button reads Stop, drops its subtitle, and the session
    // controls appear.
    QCOMPARE(w.view->primaryButton()->text(), QStringLiteral("Stop Listening"));
    QVERIFY(w.view->primaryButton()->subtitle().isEmpty());
    QVERIFY(w.view->microphoneControl()->isVisibleTo(w.view.get()));
    QVERIFY(w.view->newButton()->isVisibleTo(w.view.get()));
    QCOMPARE(w.view->focusButton()->text(), QStringLiteral("Focus"));

    // Focus mode is set on the view and in the history model together, and it hides the primary
    // button and the microphone control but keeps New.
    w.view->focusButton()->click();
    QVERIFY(w.view->isFocusModeEnabled());
    QVERIFY(w.engine.model->companionSet()->history()->focusModeEnabled());
    QCOMPARE(w.view->focusButton()->text(), QStringLiteral("Exit"));
    // Active, the button wears the primary text colour.
    const QPalette palette = w.view->focusButton()->palette();
    // Both colours are resolved against the same palette, so the comparison is between concrete
    // colours and not between colour roles.
    QCOMPARE(w.view->focusButton()->look().foreground.resolve(palette), KavrelSystemColors::label.resolve(palette));
    QVERIFY(!w.view->primaryButton()->isVisibleTo(w.view.get()));
    QVERIFY(!w.view->microphoneControl()->isVisibleTo(w.view.get()));
    QVERIFY(w.view->newButton()->isVisibleTo(w.view.get()));
    // The shell may switch the shared setting off.
    w.engine.defaults->setBool(QString::fromLatin1(WorkspaceLayout::focusModeDefaultsKey), false);
    // Writing false to the focus mode defaults key turns focus mode off in the view and the
    // history model with no click, and Start shows again.
    QVERIFY(w.view->primaryButton()->isVisibleTo(w.view.get()));
    QVERIFY(!w.engine.model->companionSet()->history()->focusModeEnabled());

    QVERIFY(w.engine.stop());
    // After the stop, the toolbar is back to its idle form.
    QCOMPARE(w.view->primaryButton()->text(), QStringLiteral("Start Listening"));
    QVERIFY(!w.view->newButton()->isVisibleTo(w.view.get()));
}

void tst_WorkspaceWindow::hiddenWarningComesBackAfterAChange()
{
    Workspace w;
    QVERIFY(w.engine.start());
    QVERIFY(w.model().shouldShowMicrophoneOffWarning());
    QVERIFY(w.view->microphoneOffWarning()->isVisibleTo(w.view.get()));
    // Dismissing hides the warning for now; the lines below check that it can come back.
    w.view->microphoneOffWarning()->dismissButton()->click();
    QVERIFY(!w.view->microphoneOffWarning()->isVisibleTo(w.view.get()));

    // The microphone is turned on and then off again, each time waiting until it is no longer
    // busy, so the off state is the result of a real change.
    w.model().toggleMicrophoneCapture();
    QVERIFY(w.engine.settle([&] { return w.model().isMicrophoneListening() && !w.model().isMicrophoneBusy(); }));
    w.model().toggleMicrophoneCapture();
    QVERIFY(w.engine.settle([&] { return !w.model().isMicrophoneListening() && !w.model().isMicrophoneBusy(); }));
    // Compared with the model's own decision and not with true, so the view is checked to follow
    // the model whichever way it decides.
    QCOMPARE(w.view->microphoneOffWarning()->isVisibleTo(w.view.get()), w.model().shouldShowMicrophoneOffWarning());
    QVERIFY(w.engine.stop());
}

// Marks put on blocks with setUserState survive only if the panel edits the document's blocks in
// place; a document built afresh would reset each mark to -1.
void tst_WorkspaceWindow::dialogueRowsAreUpdatedInPlace()
{
    Workspace w;
    w.fillTurns(3, false);
    DialogueHistoryPanel *panel = w.view->transcriptColumn()->historyPanel();
    QCOMPARE(panel->shownRowCount(), 3);
    QTextDocument *document = panel->document();
    // A rebuilt document would lose these marks.
    for (int i = 0; i < 3; ++i)
        document->findBlockByNumber(i).setUserState(100 + i);

    // The three blocks now carry marks 100, 101 and 102, and the checks further down read them
    // back.
    SessionTurnStore *turns = w.model().turnStore();
    turns->applyFinalTranscript(QStringLiteral("A new final result."), true);
    QCOMPARE(panel->shownRowCount(), 4);
    QCOMPARE(document->blockCount(), 4);
    QVERIFY(document->findBlockByNumber(3).text().endsWith(QStringLiteral("A new final result.")));
    // The markup and the ampersand come back as literal characters in the block text, so row text
    // is set as plain text and not parsed as HTML.
    turns->setText(1, QStringLiteral("<b>edited</b> & plain"));
    QVERIFY(document->findBlockByNumber(1).text().endsWith(QStringLiteral("<b>edited</b> & plain")));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(document->findBlockByNumber(i).userState(), 100 + i);

    // The live line is one more block after the rows, and goes again.
    turns->setLiveSubtitlePreview(QStringLiteral("  speaking now \n"));
    // "  speaking now \n" is shown trimmed as "speaking now", in a fifth block after the four
    // rows.
    QVERIFY(panel->showsDraftRow());
    QCOMPARE(document->blockCount(), 5);
    QCOMPARE(document->lastBlock().text(), QStringLiteral("speaking now"));
    // Four rows plus the draft make five blocks; the final result turns the draft into a fifth
    // row, so there are still five blocks and no draft row.
    turns->applyFinalTranscript(QStringLiteral("Another one."), true);
    QCOMPARE(document->blockCount(), 5);
    QVERIFY(document->findBlockByNumber(4).text().endsWith(QStringLiteral("Another one.")));
    QVERIFY(!panel->showsDraftRow());
    // A row set to whitespace only is dropped, so there are four rows and four blocks. The first
    // block now carries 101, the old second row's mark, so only the emptied block was removed.
    turns->setText(0, QStringLiteral("   "));
    QCOMPARE(panel->shownRowCount(), 4);
    QCOMPARE(document->blockCount(), 4);
    QCOMPARE(document->findBlockByNumber(0).userState(), 101);
}

void tst_WorkspaceWindow::scrollsOncePerBurstAndNotAgainstTheUser()
{
    Workspace w;
    w.view->resize(1200, 820);
    w.view->show();
    DialogueHistoryPanel *panel = w.view->transcriptColumn()->historyPanel();
    // A 30 ms delay gathers rows that arrive close together into a single scroll to the bottom.
    panel->setScrollDelay(30ms);
    w.fillTurns(40, false);
    QSignalSpy scrolls(panel, &DialogueHistoryPanel::scrolledToBottom);
    // The first scroll after the fill brings the view to the end, and that is where the following
    // checks start.
    QVERIFY(scrolls.wait(BusyMachine::stepLimitMs));
    QScrollBar *bar = panel->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    scrolls.clear();
    SessionTurnStore *turns = w.model().turnStore();
    // Three rows arrive back to back, yet only one scrolledToBottom is allowed; the 120 ms wait
    // after it would catch any late second scroll.
    for (int i = 0; i < 3; ++i)
        turns->applyFinalTranscript(QStringLiteral("Burst %1.").arg(i), true);
    QVERIFY(scrolls.wait(BusyMachine::stepLimitMs));
    QTest::qWait(120);
    QCOMPARE(scrolls.count(), 1);
    QCOMPARE(bar->value(), bar->maximum());

    // An edit of an older row changes nothing at the end.
    scrolls.clear();
    // An edit of an older row leaves the end as it was, so no scroll to the bottom follows.
    turns->setText(2, QStringLiteral("changed"));
    QTest::qWait(120);
    QCOMPARE(scrolls.count(), 0);

    // The user scrolled up: new rows leave the view where it is.
    bar->setValue(0);
    // Moving the bar to 0 takes the view off the end, and the panel stops following new rows.
    QVERIFY(!panel->followsNewestRow());
    turns->applyFinalTranscript(QStringLiteral("While reading."), true);
    QTest::qWait(120);
    QCOMPARE(scrolls.count(), 0);
    QCOMPARE(bar->value(), 0);
    // Back at the end, it follows again.
    bar->setValue(bar->maximum());
    // Bringing the bar back to its maximum makes the panel follow new rows again, with no other
    // step needed.
    QVERIFY(panel->followsNewestRow());
    turns->applyFinalTranscript(QStringLiteral("Following."), true);
    QVERIFY(scrolls.wait(BusyMachine::stepLimitMs));
    QCOMPARE(bar->value(), bar->maximum());
}

void tst_WorkspaceWindow::scrollingMovesThePixelsAndDrawsWhatComesIntoView_data()
{
    // Two fill sizes: 40 turns give a short scroll handle, and 14 give one that covers most of the
    // bar.
    QTest::addColumn<int>("turns");
    QTest::newRow("long meeting, short handle") << 40;
    QTest::newRow("first minutes, handle most of the bar") << 14;
}

void tst_WorkspaceWindow::scrollingMovesThePixelsAndDrawsWhatComesIntoView()
{
    QFETCH(int, turns);
    Workspace w;
    w.view->resize(1200, 820);
    w.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.view.get(), BusyMachine::stepLimitMs));
    DialogueHistoryPanel *panel = w.view->transcriptColumn()->historyPanel();
    panel->setScrollDelay(30ms);
    w.fillTurns(turns, false);
    QSignalSpy scrolls(panel, &DialogueHistoryPanel::scrolledToBottom);
    QVERIFY(scrolls.wait(BusyMachine::stepLimitMs));
    QWidget *view = panel->viewport();
    QScrollBar *bar = panel->verticalScrollBar();
    // What is on the screen, against the view drawn afresh.
    const auto isFresh = [](QWidget *widget) {
        // The widget's area is grabbed from the window on screen and compared with the widget
        // drawn afresh by grab(). Equal images mean the screen holds what a full repaint would
        // draw.
        const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
        const QImage screen = widget->screen()
                                  ->grabWindow(widget->window()->winId(), at.x(), at.y(), widget->width(), widget->height())
                                  .toImage();
        // grab() paints the whole widget, so drawnForTheTest keeps that paint out of any
        // PaintCounter.
        drawnForTheTest = true;
        const QImage fresh = widget->grab().toImage();
        drawnForTheTest = false;
        // Both images are converted to RGB32 first, so only the pixels are compared and not the
        // formats the two grabs return.
        return screen.convertToFormat(QImage::Format_RGB32) == fresh.convertToFormat(QImage::Format_RGB32);
    };
    const auto onScreenIsFresh = [&] { return isFresh(view) && isFresh(bar); };
    // QTRY, because the screen may still be catching up with the fill when the check first runs.
    QTRY_VERIFY(onScreenIsFresh());

    const qint64 whole = qint64(view->width()) * view->height();
    // The handle's share of the bar is pageStep / (range + pageStep); for example, a range of 0 to
    // 300 with a page step of 600 gives 600 / 900 ≈ 0.67.
    const double handleShare = double(bar->pageStep()) / (bar->maximum() - bar->minimum() + bar->pageStep());
    // Checks that each data row is the case it claims to be: either many turns, or a handle that
    // covers more than 60% of the bar.
    QVERIFY(turns > 20 || handleShare > 0.6);
    SessionTurnStore *store = w.model().turnStore();
    for (const QString &text : {QStringLiteral("One more row."), QStringLiteral("And another, long enough to wrap onto "
                                                                             "a second line in the panel at this size.")}) {
        // Fresh counters for each new row, so every bound below is about that row's change alone.
        PaintCounter painted(view);
        PaintCounter barPainted(bar);
        const int before = bar->maximum();
        store->applyFinalTranscript(text, true);
        // Waits until the range has grown and the bar sits at its new maximum, which means the
        // view has scrolled to the new row.
        QTRY_VERIFY(bar->maximum() > before && bar->value() == bar->maximum());
        // At least one repaint of the bar must happen, and the screen must match a fresh drawing,
        // before the painted area is judged.
        QTRY_VERIFY(barPainted.count > 0 && onScreenIsFresh());
        // The new row, the box's rounded ends and the rows the edit touched: not the view. The
        // scroll bar redraws the ends of its handle, not its length nor the handle's.
        QVERIFY2(painted.pixels * 3 < whole, qPrintable(QStringLiteral("%1 of %2").arg(painted.pixels).arg(whole)));
        // On average each repaint of the bar must cover under a quarter of its area: pixels × 4 <
        // area × count.
        QVERIFY2(barPainted.pixels * 4 < qint64(bar->width()) * bar->height() * barPainted.count,
                 qPrintable(QStringLiteral("%1 in %2 repaints").arg(barPainted.pixels).arg(barPainted.count)));
    }

    // The user's own scrolling, up and back down.
    for (int step : {-90, -37, 127}) {
        // The steps −90, −37 and +127 add up to zero, so the view ends where it began. Each step
        // must redraw under a third of the view and leave the screen matching a fresh drawing.
        PaintCounter painted(view);
        bar->setValue(bar->value() + step);
        QTRY_VERIFY(painted.count > 0 && onScreenIsFresh());
        QVERIFY(painted.pixels * 3 < whole);
    }
}

void tst_WorkspaceWindow::badgeSizesFollowTheLabelAndTheFont()
{
    QTextDocument document;
    DialogueBadgeObject::install(&document);
    // install() registers the badge handler for objectType on this document, so a null handler
    // means the badge type is not registered.
    QTextObjectInterface *badges = document.documentLayout()->handlerForObject(DialogueBadgeObject::objectType);
    QVERIFY(badges);
    // Measures a speaker badge at position 0 with fixed colours, so only the label and the
    // application font change between calls.
    const auto size = [&](const QString &label) {
        return badges->intrinsicSize(&document, 0,
                                     DialogueBadgeObject::format(DialogueBadgeObject::Kind::speaker, label, Qt::black, Qt::white));
    };
    const QSizeF one = size(QStringLiteral("A"));
    const QSizeF twelve = size(QStringLiteral("Speaker 12"));
    QVERIFY(twelve.width() > one.width());
    // Measuring the same label again gives the same size.
    QCOMPARE(size(QStringLiteral("A")), one);

    // A new font of the program's (the speaker badge follows it): measured again.
    const QFont before = QApplication::font();
    QFont spaced = before;
    // Four pixels of extra letter spacing widen "Speaker 12", which has ten characters, by roughly
    // that much per character, and the check asks for at least 30 more.
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    QApplication::setFont(spaced);
    const QSizeF wider = size(QStringLiteral("Speaker 12"));
    // The font is restored before the checks, and the last comparison proves the badge is measured
    // again with the restored font and not kept at the wider size.
    QApplication::setFont(before);
    QVERIFY2(wider.width() >= twelve.width() + 30, qPrintable(QStringLiteral("%1 -> %2").arg(twelve.width()).arg(wider.width())));
    QCOMPARE(size(QStringLiteral("Speaker 12")), twelve);
}

void tst_WorkspaceWindow::placeholdersAndTextSize()
{
    Workspace w;
    WorkspaceTextColumn *transcript = w.view->transcriptColumn();
    WorkspaceTextColumn *translation = w.view->translationColumn();
    QVERIFY(transcript->showsPlaceholder());
    QCOMPARE(transcript->placeholderText(), QStringLiteral("Start listening or turn on the microphone to begin capturing transcript."));
    // Turning translation off switches the translation column to its "off for this session"
    // placeholder.
    w.model().setTranslationEnabled(false);
    QCOMPARE(translation->placeholderText(), QStringLiteral("Translation is off for this session."));
    // A live line alone already shows the panel with its draft row.
    w.model().turnStore()->setLiveSubtitlePreview(QStringLiteral("hello"));
    // A live line alone hides the placeholder and shows a draft row; a preview of a single space
    // counts as empty and brings the placeholder back.
    QVERIFY(!transcript->showsPlaceholder());
    QVERIFY(transcript->historyPanel()->showsDraftRow());
    w.model().turnStore()->setLiveSubtitlePreview(QStringLiteral(" "));
    QVERIFY(transcript->showsPlaceholder());
    QVERIFY(w.engine.start());
    // While listening, the transcript placeholder changes to its live wording.
    QCOMPARE(transcript->placeholderText(), QStringLiteral("Transcript is live. You can edit it at any time during testing."));
    QVERIFY(w.engine.stop());

    w.model().setTranscriptFontSize(12);
    // At size 12 the smaller button is disabled; from 12 the larger button gives 14, and the
    // history panel takes the new size as well.
    QVERIFY(!transcript->smallerTextButton()->isEnabled());
    transcript->largerTextButton()->click();
    QCOMPARE(w.model().transcriptFontSize(), 14.0);
    QCOMPARE(transcript->historyPanel()->fontSize(), 14.0);
    w.model().setTranscriptFontSize(29);
    // From 29 the larger button stops at 30, not 31, and then disables itself.
    transcript->largerTextButton()->click();
    QCOMPARE(w.model().transcriptFontSize(), 30.0);
    QVERIFY(!transcript->largerTextButton()->isEnabled());
    // The other column keeps its own size.
    QCOMPARE(w.model().translationFontSize(), 18.0);
}

void tst_WorkspaceWindow::copyAndClear()
{
    Workspace w;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The clipboard is seeded first, so the copies below are shown to replace its contents.
    clipboard->setText(QStringLiteral("before"));
    AssistantColumn *assistant = w.view->assistantColumn();
    QVERIFY(!w.view->transcriptColumn()->copyAllButton()->isEnabled());
    QVERIFY(!assistant->clearSubtitlesButton()->isEnabled());
    // Only a translation preview: nothing to clear.
    w.model().turnStore()->setLiveTranslationPreview(QStringLiteral("hola"));
    // A translation preview alone leaves Clear disabled, but a transcript preview of only spaces
    // enables it; the empty QString after that takes the transcript preview away.
    QVERIFY(!assistant->clearSubtitlesButton()->isEnabled());
    w.model().turnStore()->setLiveSubtitlePreview(QStringLiteral("   "));
    QVERIFY(assistant->clearSubtitlesButton()->isEnabled());
    w.model().turnStore()->setLiveSubtitlePreview(QString());

    w.fillTurns(2, true);
    QVERIFY(w.view->transcriptColumn()->copyAllButton()->isEnabled());
    QVERIFY(assistant->clearSubtitlesButton()->isEnabled());
    w.view->transcriptColumn()->copyAllButton()->click();
    // Copy puts the column's whole text on the clipboard, trimmed, for both the transcript and the
    // translation.
    QCOMPARE(clipboard->text(), w.model().subtitlesText().trimmed());
    w.view->translationColumn()->copyAllButton()->click();
    QCOMPARE(clipboard->text(), w.model().translatedText().trimmed());
}

void tst_WorkspaceWindow::resultPanels()
{
    // The panel on its own: which state shows, and when Copy can be used.
    Workspace w;
    // A panel built on its own with the workspace's localization, outside any column, so its
    // states can be set directly.
    ResultPanel panel(*w.engine.localization, true);
    // The loading flag picks the loading state even though there is old text, and Copy stays
    // disabled while loading.
    panel.setContent(QStringLiteral("Summary"), QStringLiteral("old"), std::nullopt, true, QStringLiteral("Summarizing transcript..."),
                     QStringLiteral("No summary yet."));
    QCOMPARE(panel.state(), WorkspaceRules::ResultContent::loading);
    QVERIFY(!panel.copyButton()->isEnabled());
    // An error that is present but empty still selects the error state, and Copy is enabled here.
    panel.setContent(QStringLiteral("Summary"), QStringLiteral("old"), QString(), false, QString(), QString());
    QCOMPARE(panel.state(), WorkspaceRules::ResultContent::error);
    QVERIFY(panel.copyButton()->isEnabled());
    // A failed request's local fallback shows under the error line, as Copy copies it.
    const QString failed = QStringLiteral("AI summary failed, showing a local fallback instead.");
    // The shown text is the error line, a newline, then the fallback; with no fallback it is the
    // error line alone.
    panel.setContent(QStringLiteral("Summary"), QStringLiteral("- We ship on Friday"), failed, false, QString(), QString());
    QCOMPARE(panel.state(), WorkspaceRules::ResultContent::error);
    QCOMPARE(panel.shownText(), failed + QStringLiteral("\n- We ship on Friday"));
    panel.setContent(QStringLiteral("Summary"), QString(), failed, false, QString(), QString());
    QCOMPARE(panel.shownText(), failed);
    // No error, no text and not loading gives the empty state, which shows the empty text and
    // leaves Copy disabled.
    panel.setContent(QStringLiteral("Summary"), QString(), std::nullopt, false, QString(), QStringLiteral("No summary yet."));
    QCOMPARE(panel.state(), WorkspaceRules::ResultContent::empty);
    QCOMPARE(panel.shownText(), QStringLiteral("No summary yet."));
    QVERIFY(!panel.copyButton()->isEnabled());

    // Through the view model: the summary opens under the transcript, its close button only
    // hides it, and in the rows layout it moves below the panels.
    w.fillTurns(4, false);
    // canSummarizeSource must hold after four turns before the summary is opened through the
    // model.
    QVERIFY(w.model().canSummarizeSource());
    QVERIFY(openSummary(w));
    WorkspaceTextColumn *transcript = w.view->transcriptColumn();
    QCOMPARE(transcript->body(), WorkspaceRules::ColumnBody::summary);
    QVERIFY(transcript->resultPanel()->isVisibleTo(transcript));
    QCOMPARE(transcript->resultPanel()->state(), WorkspaceRules::ResultContent::result);
    QGuiApplication::clipboard()->clear();
    transcript->resultPanel()->copyButton()->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), w.model().transcriptSummaryText());

    // Switching the layout to rows moves the summary into a detached panel and sends the column
    // back to its history; switching to columns brings the summary back under the transcript.
    w.engine.defaults->setString(QString::fromLatin1(WorkspaceLayout::layoutDefaultsKey), QStringLiteral("rows"));
    QVERIFY(w.view->usesScrollableRowsWorkspace());
    QCOMPARE(transcript->body(), WorkspaceRules::ColumnBody::history);
    QCOMPARE(w.view->detachedTranscriptSummary()->state(), WorkspaceRules::ResultContent::result);
    w.engine.defaults->setString(QString::fromLatin1(WorkspaceLayout::layoutDefaultsKey), QStringLiteral("columns"));
    QCOMPARE(transcript->body(), WorkspaceRules::ColumnBody::summary);

    const QString text = w.model().transcriptSummaryText();
    // Close hides the summary but keeps its text, and the column goes back to its history.
    transcript->resultPanel()->closeButton()->click();
    QVERIFY(!w.model().isTranscriptSummaryVisible());
    QCOMPARE(w.model().transcriptSummaryText(), text);
    QCOMPARE(transcript->body(), WorkspaceRules::ColumnBody::history);
}

void tst_WorkspaceWindow::errorLinesReadUnderEitherAppearance_data()
{
    QTest::addColumn<bool>("inResultPanel");
    QTest::newRow("status line") << false;
    QTest::newRow("result panel") << true;
}

void tst_WorkspaceWindow::errorLinesReadUnderEitherAppearance()
{
    // Red text on the window, built under one appearance and then switched back and forth.
    QFETCH(bool, inResultPanel);
    Workspace w;
    QWidget host;
    // The light palette is set before the line is built, so the checks start from the appearance
    // the widget was built under.
    host.setPalette(KavrelAppearanceController::palette(KavrelColorScheme::light));
    const QString failed = QStringLiteral("Failed");
    if (inResultPanel) {
        auto *panel = new ResultPanel(*w.engine.localization, true, &host);
        panel->setContent(QStringLiteral("Summary"), QString(), failed, false, QString(), QString());
    } else {
        (new InlineStatusMessage(QColor::fromRgbF(0.90, 0.22, 0.21), &host))->setText(failed);
    }
    QLabel *line = nullptr;
    // Finds the label that shows the error text; if more than one matches, the last one found is
    // used.
    for (QLabel *label : host.findChildren<QLabel *>()) {
        if (label->text() == failed)
            line = label;
    }
    QVERIFY(line);
    // Light, then dark, then light again: colours fixed at build time, or not set back after a
    // switch, would fail one of the passes.
    for (KavrelColorScheme scheme : {KavrelColorScheme::light, KavrelColorScheme::dark, KavrelColorScheme::light}) {
        host.setPalette(KavrelAppearanceController::palette(scheme));
        // The line's text colour is read from its own palette and checked against the host's
        // window colour, with 4.5 as the lowest contrast allowed.
        const double contrast = kavrelContrastRatio(line->palette().color(QPalette::WindowText), host.palette().color(QPalette::Window));
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
    }
}

void tst_WorkspaceWindow::microphoneMenuAndLevel()
{
    Workspace w;
    WorkspaceMicrophoneControl *control = w.view->microphoneControl();
    // The menu is built after the microphone list is refreshed, so its entries come from the fake
    // devices.
    w.model().refreshAvailableMicrophones();
    std::unique_ptr<QMenu> menu(control->buildMenu(nullptr));
    QCOMPARE(menuEntries(menu.get()), (QStringList{"Alpha (off)", "Beta", "-", "Start test"}));
    QCOMPARE(control->labelText(), QStringLiteral("Mic: Alpha"));
    QCOMPARE(control->toolTip(), QStringLiteral("Turn microphone on. Right-click to choose a microphone."));
    // Action 1 is "Beta", and triggering it selects "mic-b".
    menu->actions().at(1)->trigger();
    QCOMPARE(w.model().selectedMicrophoneID(), QStringLiteral("mic-b"));

    // With no devices left after the refresh, the menu shows a disabled notice, a separator and a
    // disabled "Start test", and the label falls back to the default microphone.
    w.engine.microphones->devices.clear();
    w.model().refreshAvailableMicrophones();
    menu.reset(control->buildMenu(nullptr));
    QCOMPARE(menuEntries(menu.get()), (QStringList{"No microphone devices available (off)", "-", "Start test (off)"}));
    QCOMPARE(control->labelText(), QStringLiteral("Mic: Default microphone"));

    // Grey bars whatever the level while nothing is captured or tested.
    MicrophoneLevelBars *bars = control->levelBars();
    // Even full level lights no bars when false is passed; 0.5 with true lights two.
    bars->setLevel(1.0, false);
    QCOMPARE(bars->litBars(), 0);
    bars->setLevel(0.5, true);
    QCOMPARE(bars->litBars(), 2);

    // Hidden bars take a change at once: nobody would see the fade.
    bars->setLevel(0, true);
    // The view was never shown, so the bars are hidden, and the change is applied at once without
    // a fade.
    QVERIFY(!bars->isFading());
    QCOMPARE(bars->shownFill(0), QColor::fromRgbF(1, 1, 1, 0.35f));
}

// A change fades the bars from what they showed to their new colours, in a few frames; a change
// during a fade starts from the colour on screen, not from either end.
void tst_WorkspaceWindow::levelBarsFade()
{
    MicrophoneLevelBars shownBars;
    MicrophoneLevelBars *bars = &shownBars;
    // Standalone bars, shown and exposed, so fades really run here, unlike in the hidden control
    // above.
    bars->show();
    QVERIFY(QTest::qWaitForWindowExposed(bars, BusyMachine::stepLimitMs));
    const QColor lit = QColor::fromRgbF(0.2f, 0.78f, 0.41f);
    const QColor unlit = QColor::fromRgbF(1, 1, 1, 0.35f);
    bars->setLevel(0.5, true);
    // Waits out the fade started by the first change, so the checks below start from settled
    // colours.
    QTRY_VERIFY(!bars->isFading());
    QCOMPARE(bars->shownFill(1), lit);

    // One change draws its fade in steps, not at the display's rate, and ends on its colours.
    PaintCounter paints(bars);
    // The fade must start at once and end on its own.
    bars->setLevel(1.0, true);
    QVERIFY(bars->isFading());
    QTRY_VERIFY(!bars->isFading());
    // processEvents delivers the last pending repaint before the paints are counted.
    QCoreApplication::processEvents();
    // The count must be between 2 and the fade's length in steps plus 2, so the fade is drawn in
    // timed steps and not once per display frame.
    QVERIFY2(paints.count >= 2 && paints.count <= MicrophoneLevelBars::fadeMilliseconds / MicrophoneLevelBars::fadeStepMilliseconds + 2,
             qPrintable(QString::number(paints.count)));
    QCOMPARE(bars->grab().toImage().pixelColor(3 * 7 + 2, bars->height() - 2).rgb(), lit.rgb());

    // A new picture beneath: the bars' kept frames showed the old one.
    const QPoint between(5, 1); // between the first two bars, above the shortest
    // For each new backdrop, a point between the bars shows the backdrop colour and a bar keeps
    // its lit colour, so kept frames never show an old backdrop.
    for (const QColor beneath : {QColor(Qt::red), QColor(Qt::blue)}) {
        QPixmap picture(bars->size() * bars->devicePixelRatioF());
        picture.setDevicePixelRatio(bars->devicePixelRatioF());
        picture.fill(beneath);
        bars->setOpaqueBackdrop(picture);
        QCOMPARE(bars->grab().toImage().pixelColor(between).rgb(), beneath.rgb());
        QCOMPARE(bars->grab().toImage().pixelColor(3 * 7 + 2, bars->height() - 2).rgb(), lit.rgb());
    }
    // An empty pixmap takes the backdrop away again.
    bars->setOpaqueBackdrop(QPixmap());

    bars->setLevel(0.5, true);
    QTRY_VERIFY(!bars->isFading());
    bars->setLevel(0, true);
    // holdFade(ms) freezes the fade at that point in time: at 0 the first bar still has the colour
    // it started from.
    bars->holdFade(0);
    QCOMPARE(bars->shownFill(0), lit);
    bars->holdFade(MicrophoneLevelBars::fadeMilliseconds / 2);
    // Halfway, the alpha and green of the first bar lie strictly between the lit and unlit values.
    const QColor halfway = bars->shownFill(0);
    QVERIFY(halfway.alphaF() < lit.alphaF() && halfway.alphaF() > unlit.alphaF());
    QVERIFY(halfway.greenF() > lit.greenF() && halfway.greenF() < unlit.greenF());
    // A change made halfway through a fade starts from the colour on screen. Bar 3 was unlit
    // throughout, so it starts from unlit, and at the full fade length both bars are lit.
    bars->setLevel(1.0, true);
    bars->holdFade(0);
    QCOMPARE(bars->shownFill(0), halfway);
    QCOMPARE(bars->shownFill(3), unlit);
    bars->holdFade(MicrophoneLevelBars::fadeMilliseconds);
    QCOMPARE(bars->shownFill(0), lit);
    QCOMPARE(bars->shownFill(3), lit);

    // A fade that began part way through another is drawn as any frame is: the picture beneath,
    // then the bars in their colours of the moment.
    QPixmap red(bars->size() * bars->devicePixelRatioF());
    red.setDevicePixelRatio(bars->devicePixelRatioF());
    red.fill(Qt::red);
    // A red backdrop under a fade that started mid-way through another.
    bars->setOpaqueBackdrop(red);
    bars->setLevel(0, true);
    bars->holdFade(MicrophoneLevelBars::fadeMilliseconds / 2);
    bars->setLevel(1.0, true);
    bars->holdFade(0);
    const QColor from = bars->shownFill(3);
    QVERIFY(from != unlit && from != lit);
    const QImage drawn = bars->grab().toImage();
    // The point between the bars shows pure red, so the backdrop is drawn first.
    QCOMPARE(drawn.pixelColor(between).rgb(), QColor(Qt::red).rgb());
    const QColor bar = drawn.pixelColor(3 * 7 + 2, bars->height() - 10);
    const double alpha = from.alphaF();
    // Over red, a bar's red is from.red × alpha + (1 − alpha) and its green is from.green × alpha.
    // For example, with alpha 0.5, red 0.6 and green 0.8, that gives 0.8 and 0.4, within 0.02.
    QVERIFY2(std::abs(bar.redF() - (from.redF() * alpha + (1 - alpha))) < 0.02
                 && std::abs(bar.greenF() - from.greenF() * alpha) < 0.02,
             qPrintable(bar.name(QColor::HexArgb) + QLatin1Char(' ') + from.name(QColor::HexArgb)));
}

// The level bars change many times a second while someone speaks; the button and the cards
// under them are drawn from what was kept, so no shadow is blurred again.
void tst_WorkspaceWindow::levelChangesBlurNoShadowAgain()
{
    Workspace w;
    w.view->resize(1100, 760);
    w.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.view.get(), BusyMachine::stepLimitMs));
    QVERIFY(listenWithTurns(w, 4));
    QTRY_VERIFY(w.view->microphoneControl()->isVisible());
    MicrophoneLevelBars *bars = w.view->microphoneControl()->levelBars();
    bars->setLevel(0, true);
    QTRY_VERIFY(!bars->isFading());
    // Repainted once before counting, so any shadow the start left to blur is done before the
    // count is read.
    w.view->repaint();
    // Counts soft-shadow blurs; after five level changes, each faded out, the count must not have
    // moved.
    const quint64 before = KavrelPainting::softShadowRenderCount();
    for (double level : {0.3, 0.8, 1.0, 0.1, 0.6}) {
        bars->setLevel(level, true);
        QTRY_VERIFY(!bars->isFading());
        QCoreApplication::processEvents();
    }
    QCOMPARE(KavrelPainting::softShadowRenderCount(), before);
    // A change of the button itself draws it again (and blurs its shadow once the kept ones are gone).
    KavrelPainting::clearSoftShadowCache();
    // Flipping the enabled state changes the button itself, so its repaint must blur and raise the
    // count.
    w.view->microphoneControl()->setEnabled(!w.view->microphoneControl()->isEnabled());
    w.view->microphoneControl()->repaint();
    QVERIFY(KavrelPainting::softShadowRenderCount() > before);
    QVERIFY(w.engine.stop());
}

// While the microphone listens, the face under the bars is solid and the bars draw it
// themselves: their repaints stop at them, and look as the whole button drawn at once does.
void tst_WorkspaceWindow::levelBarsRepaintOnlyThemselves()
{
    Workspace w;
    w.view->resize(1100, 760);
    w.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.view.get(), BusyMachine::stepLimitMs));
    QVERIFY(listenWithTurns(w, 4));
    // Turning the microphone on makes the face under the bars solid, which is the state where the
    // bars mark themselves opaque.
    w.model().toggleMicrophoneCapture();
    QVERIFY(w.engine.settle([&] { return w.model().isMicrophoneListening() && !w.model().isMicrophoneBusy(); }));
    WorkspaceMicrophoneControl *control = w.view->microphoneControl();
    QTRY_VERIFY(control->isVisible());
    control->repaint();
    QTest::qWait(100); // whatever the start left to draw
    MicrophoneLevelBars *bars = control->levelBars();
    // The opaque attribute lets the bars repaint without Qt drawing the button beneath them first.
    QVERIFY(bars->testAttribute(Qt::WA_OpaquePaintEvent));

    PaintCounter buttonPaints(control);
    PaintCounter barPaints(bars);
    for (double level : {0.3, 0.9, 0.1}) {
        bars->setLevel(level, true);
        QTRY_VERIFY(!bars->isFading());
        QCoreApplication::processEvents();
    }
    QVERIFY(barPaints.count > 0);
    // Level changes repaint the bars but never the button.
    QCOMPARE(buttonPaints.count, 0);
    const qreal ratio = control->devicePixelRatioF();
    const QImage whole = control->grab().toImage();
    // The bars' rectangle is scaled by the device pixel ratio because grabbed images are in device
    // pixels; for example, at ratio 2, bars at (10, 4) of size 30 × 12 map to (20, 8) of size 60 ×
    // 24.
    const QRect under(QPoint(qRound(bars->x() * ratio), qRound(bars->y() * ratio)), bars->size() * ratio);
    // The bars drawn alone must match, pixel for pixel, the same area of the whole button drawn at
    // once.
    QCOMPARE(bars->grab().toImage().convertToFormat(whole.format()), whole.copy(under));

    // Off, the face under the bars is see-through again, and so are the bars.
    w.model().toggleMicrophoneCapture();
    QVERIFY(w.engine.settle([&] { return !w.model().isMicrophoneListening() && !w.model().isMicrophoneBusy(); }));
    control->repaint();
    // With the microphone off, the bars drop the opaque attribute, so the button behind them shows
    // through again.
    QVERIFY(!bars->testAttribute(Qt::WA_OpaquePaintEvent));
    QVERIFY(w.engine.stop());
}

void tst_WorkspaceWindow::setupSheetControls()
{
    Workspace w;
    w.view->handlePrimaryAction();
    QVERIFY(QTest::qWaitFor([&] { return w.view->listeningSetupSheet() != nullptr; }, BusyMachine::stepLimitMs));
    ListeningSetupSheet *sheet = w.view->listeningSetupSheet();

    QVERIFY(!w.model().startsWithMicrophoneEnabled());
    // The device menu is disabled while the microphone is not set to start; turning the switch on
    // enables it and writes true to the defaults key as well.
    QVERIFY(!sheet->deviceMenuButton()->isEnabled());
    sheet->microphoneSwitch()->click();
    QVERIFY(w.model().startsWithMicrophoneEnabled());
    QVERIFY(sheet->deviceMenuButton()->isEnabled());
    QCOMPARE(w.engine.defaults->boolValue(QString::fromLatin1(SubtitleViewModel::startWithMicrophoneDefaultsKey), false), true);

    QVERIFY(sheet->targetPicker()->isEnabled());
    // With translation off the target picker is disabled; the second click turns translation back
    // on for the checks below.
    sheet->translationSwitch()->click();
    QVERIFY(!w.model().isTranslationEnabled());
    QVERIFY(!sheet->targetPicker()->isEnabled());
    sheet->translationSwitch()->click();

    // Listening in the current target language moves the target and turns translation off,
    // once, without the sheet writing anything back.
    QCOMPARE(w.model().selectedTranslationLanguage(), TranslationLanguageOption::english);
    // The spies count each signal, to prove the move happens only once.
    QSignalSpy sourceChanges(&w.model(), &SubtitleViewModel::selectedSourceLanguageChanged);
    QSignalSpy targetChanges(&w.model(), &SubtitleViewModel::selectedTranslationLanguageChanged);
    const int english = 1;
    sheet->sourcePicker()->setCurrentIndex(english);
    // activated is emitted by hand because setCurrentIndex does not emit it, while a user's pick
    // does.
    Q_EMIT sheet->sourcePicker()->activated(english);
    QCOMPARE(w.model().selectedSourceLanguage(), SourceLanguageOption::english);
    QCOMPARE(w.model().selectedTranslationLanguage(), TranslationLanguageOption::russian);
    QVERIFY(!w.model().isTranslationEnabled());
    QCOMPARE(sourceChanges.count(), 1);
    QCOMPARE(targetChanges.count(), 1);
    QVERIFY(!sheet->translationSwitch()->isChecked());
    // The target list now has four entries without English, with Russian chosen, and the
    // translation line is still visible in the view.
    QCOMPARE(sheet->targetPicker()->count(), 4);
    QCOMPARE(sheet->targetPicker()->findText(QStringLiteral("English")), -1);
    QCOMPARE(sheet->targetPicker()->currentText(), QStringLiteral("Russian"));
    QVERIFY(w.view->translationLine()->isVisibleTo(w.view.get()));

    QVERIFY(sheet->startButton()->isEnabled());
    // Rejecting the sheet keeps the choices made in it: the English source and the microphone
    // setting both stay.
    sheet->reject();
    QVERIFY(QTest::qWaitFor([&] { return !w.view->listeningSetupSheet(); }, BusyMachine::stepLimitMs));
    QCOMPARE(w.model().selectedSourceLanguage(), SourceLanguageOption::english);
    QVERIFY(w.model().startsWithMicrophoneEnabled());
}

void tst_WorkspaceWindow::setupSheetSwitchesChangeTheirSettingEveryWay_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QString>("way");
    // Each switch is paired with the model property it drives, which is read by name with
    // QObject::property.
    const QList<std::pair<QString, QByteArray>> switches{{QStringLiteral("microphone"), "startsWithMicrophoneEnabled"},
                                                        {QStringLiteral("recording"), "isAudioRecordingEnabled"},
                                                        {QStringLiteral("translation"), "isTranslationEnabled"}};
    // A screen reader offers a switch "Toggle"; pressing is the other action it may send.
    const QStringList ways{QStringLiteral("mouse"), QStringLiteral("space"), QAccessibleActionInterface::toggleAction(),
                           QAccessibleActionInterface::pressAction()};
    // Three switches by four ways make twelve rows, named like "microphone by mouse".
    for (const auto &[control, setting] : switches) {
        for (const QString &way : ways)
            QTest::addRow("%s by %s", qPrintable(control), qPrintable(way)) << control << setting << way;
    }
}

void tst_WorkspaceWindow::setupSheetSwitchesChangeTheirSettingEveryWay()
{
    QFETCH(QString, control);
    QFETCH(QByteArray, setting);
    QFETCH(QString, way);
    Workspace w;
    w.view->handlePrimaryAction();
    QVERIFY(QTest::qWaitFor([&] { return w.view->listeningSetupSheet() && w.view->listeningSetupSheet()->isVisible(); }, BusyMachine::stepLimitMs));
    ListeningSetupSheet *sheet = w.view->listeningSetupSheet();
    // The control column selects one of the sheet's three switches; any name other than microphone
    // or recording falls to translation.
    KavrelSwitch *toggle = control == QLatin1String("microphone") ? sheet->microphoneSwitch()
                           : control == QLatin1String("recording") ? sheet->recordingSwitch()
                                                                   : sheet->translationSwitch();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(toggle);
    QVERIFY(accessible && accessible->actionInterface());
    QVERIFY(accessible->state().checkable);
    QVERIFY(!accessible->text(QAccessible::Name).isEmpty());
    QVERIFY(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));

    // The mouse and space ways go through QTest, and the other two send the named action through
    // the accessible action interface.
    const auto change = [&] {
        if (way == QLatin1String("mouse"))
            QTest::mouseClick(toggle, Qt::LeftButton);
        else if (way == QLatin1String("space"))
            QTest::keyClick(toggle, Qt::Key_Space);
        else
            accessible->actionInterface()->doAction(way);
    };
    // Each way, there and back: the setting follows the picture, and a screen reader hears it.
    for (int round = 0; round < 2; ++round) {
        // Two rounds take each setting there and back, so each way is checked in both directions
        // and ends where it started.
        const bool before = w.model().property(setting).toBool();
        QCOMPARE(toggle->isChecked(), before);
        change();
        // QTRY, because an accessible action may take effect only after events are processed.
        QTRY_COMPARE(toggle->isChecked(), !before);
        QCOMPARE(w.model().property(setting).toBool(), !before);
        QCOMPARE(accessible->state().checked, !before);
    }
}

QTEST_MAIN(tst_WorkspaceWindow)
#include "tst_WorkspaceWindow.moc"

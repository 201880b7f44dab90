// The history list and detail sheet over a scripted client: which card, footer and tab
// each state shows, the actions wired to the view model, and screenshots of every state.

#include "localization/KavrelLocalizationStore.h"
#include "kit/widgets/KavrelCapsuleButton.h"
#include "kit/widgets/KavrelPainting.h"
#include "kit/widgets/KavrelPill.h"
#include "kit/widgets/KavrelSymbols.h"
#include "history/KavrelHistoryViewModel.h"
#include "history/widgets/KavrelHistoryDetailSheet.h"
#include "history/widgets/KavrelHistoryDetailTabBar.h"
#include "history/widgets/KavrelHistorySearchField.h"
#include "history/widgets/KavrelHistorySessionCardDelegate.h"
#include "history/widgets/KavrelHistoryStyle.h"
#include "history/widgets/KavrelHistoryView.h"
#include "support/ScreenFitCheck.h"
#include "support/Screenshots.h"

#include "HistoryTestClient.h"
#include "HistoryTestData.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace HistoryTestData;
using Call = std::shared_ptr<HistoryTestCall>;

namespace {

// Stands in for the workspace shell behind the history section.
class Backdrop final : public QWidget
{
public:
    // The layout has no margins, so the history view that makeView adds later fills the whole
    // window and the gradient shows only where the view leaves it uncovered.
    Backdrop()
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

protected:
    // Fills the whole rect with the theme's top and bottom background colours. Both are resolved
    // against the current palette, so a palette set by a screenshot variant also changes the
    // backdrop.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QPainterPath area;
        area.addRect(QRectF(rect()));
        KavrelPainting::fillGradient(painter, area, KavrelHistoryTheme::backgroundTop.resolve(palette()),
                                     KavrelHistoryTheme::backgroundBottom.resolve(palette()));
    }
};

// Builds one page of rows with ids m<first> to m<first+count-1>, and the index decides each flag.
// For example, i = 3 gives the long title, the short preview, translation off, no recording, a
// summary, no protocol, 1928 seconds, 360 words and 12 lines. fullRecord repeats the title and the
// counts for m3.
MeetingSessionHistoryListPage meetings(int first, int count, std::optional<QString> cursor)
{
    MeetingSessionHistoryListPage page;
    for (int i = first; i < first + count; ++i) {
        MeetingSessionHistoryListItem item = row(QStringLiteral("m%1").arg(i));
        item.title = i % 3 == 0 ? QStringLiteral("Quarterly budget review with the finance team %1").arg(i)
                                : QStringLiteral("Weekly sync %1").arg(i);
        item.previewText = QStringLiteral("We went through the open items, agreed on the release date and "
                                          "assigned the follow-up notes to the owners of each area.");
        // Every other preview runs longer than the card's two lines.
        if (i % 2 == 0)
            item.previewText = *item.previewText + QStringLiteral(" Then we walked through the support queue, the hiring "
                                                                  "plan and the budget for the spring conference.");
        // Durations grow with the index, for example 706 seconds for i = 1 and 12315 seconds for i
        // = 20, so the cards show a spread of lengths.
        item.durationSeconds = 95 + i * 611;
        item.inputLanguage = QStringLiteral("en");
        item.translationLanguage = QStringLiteral("de");
        item.translationEnabled = i % 2 == 0;
        item.recordingEnabled = i % 4 == 0;
        item.hasSummary = i % 3 == 0;
        item.hasProtocol = i % 5 == 0;
        item.wordCount = 120 * i;
        item.lineCount = 9 + i;
        page.items.append(item);
    }
    // A cursor marks a page that has more after it. The paging test shows that a page answered
    // with nullopt removes the Load more button.
    page.nextCursor = cursor;
    return page;
}

// The full record behind row m3. Its title, word count and line count match meetings(3, …), so the
// header looks the same before and after the record arrives. Each of its three transcript blocks
// is paired with a translation block by id.
MeetingSessionHistoryDetail fullRecord()
{
    MeetingSessionHistoryDetail detail = record(QStringLiteral("m3"));
    detail.title = QStringLiteral("Quarterly budget review with the finance team 3");
    detail.durationSeconds = 3725;
    detail.wordCount = 360;
    detail.lineCount = 12;
    detail.processedByApp = QStringLiteral("linux");
    detail.microphoneLabel = QStringLiteral("USB Microphone");
    MeetingSessionHistorySessionParams params;
    // A combined source. The detail test expects the status line to name it as "System audio and
    // microphone".
    params.source = QStringLiteral("system_audio+microphone");
    detail.sessionParams = params;
    detail.inputLanguage = QStringLiteral("en");
    // Given in lower case. The sheet is expected to show "German" both in the "English -> German"
    // line and on the translation pills, and not "GERMAN".
    detail.translationLanguage = QStringLiteral("german");
    detail.translationEnabled = true;
    QList<MeetingSessionTranscriptBlock> blocks;
    QList<MeetingSessionTranslationBlock> translations;
    // The second line carries markup on purpose. The detail test checks that it is shown exactly
    // as typed and that every label uses plain text.
    const QStringList lines{QStringLiteral("Let's go over the budget for the next quarter."),
                            QStringLiteral("Marketing asks for ten percent more; <b>not bold</b> stays as typed."),
                            QStringLiteral("Agreed. We decide on Friday and send the notes to everyone.")};
    for (int i = 0; i < lines.size(); ++i) {
        MeetingSessionTranscriptBlock block;
        block.id = QStringLiteral("turn-%1").arg(i + 1);
        block.seq = i + 1;
        // The seconds are padded to two digits, so the blocks read 09:27:00, 09:27:10 and
        // 09:27:20.
        block.timestamp = QStringLiteral("09:27:%1").arg(10 * i, 2, 10, QLatin1Char('0'));
        // Only the second block has a speaker, padded with spaces. The copied transcript shows it
        // trimmed as "Speaker 2:", and the other lines get no prefix.
        block.speakerLabel = i == 1 ? std::optional<QString>(QStringLiteral(" Speaker 2 ")) : std::nullopt;
        block.text = lines.at(i);
        blocks.append(block);
        MeetingSessionTranslationBlock translation;
        translation.transcriptBlockId = block.id;
        translation.seq = i + 1;
        translation.language = QStringLiteral("german");
        translation.text = QStringLiteral("Übersetzung der Zeile %1.").arg(i + 1);
        translations.append(translation);
    }
    detail.transcriptJson = blocks;
    detail.translationJson = translations;
    detail.protocolText = QStringLiteral("1. Budget: decision on Friday.\n2. Notes: sent to everyone.");
    return detail;
}

// Collects the text of every label that would be visible whenever root is shown, so labels inside
// hidden panels are left out.
QStringList labelTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisibleTo(root))
            texts.append(label->text());
    }
    return texts;
}

// Does the same as labelTexts for every kind of button, including capsule buttons and message box
// buttons.
QStringList buttonTexts(QWidget *root)
{
    QStringList texts;
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->isVisibleTo(root))
            texts.append(button->text());
    }
    return texts;
}

// Returns the first visible capsule button whose text matches exactly, or nullptr. Callers click
// the result directly, so a missing button crashes the test instead of failing it.
KavrelCapsuleButton *buttonNamed(QWidget *root, const QString &text)
{
    for (KavrelCapsuleButton *button : root->findChildren<KavrelCapsuleButton *>()) {
        if (button->text() == text && button->isVisibleTo(root))
            return button;
    }
    return nullptr;
}

} // namespace

// Each slot gets a fresh client from init and has it torn down by cleanup. The screenshots slot
// also calls both itself, once for each variant.
class tst_KavrelHistoryScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void listStatesAndPaging();
    void cardsOpenAndConfirmDeletion();
    void detailSheetTabsAndActions();
    void keyboardBrowsing();
    void previewCutAfterTwoLines_data();
    void previewCutAfterTwoLines();
    void screenshots();

private:
    void makeView();
    Call pending(const QString &operation);
    void settle();

    // Shared with the view. Calls the view makes stay here until the test answers or fails them.
    std::shared_ptr<HistoryTestClient> m_client;
    // Owns the window. The view is reparented into it by the layout, so m_view is a plain
    // non-owning pointer and becomes stale once m_backdrop is reset.
    std::unique_ptr<Backdrop> m_backdrop;
    KavrelHistoryView *m_view = nullptr;
};

// Switches off icon-theme lookup for symbols once, before any test runs.
void tst_KavrelHistoryScreens::initTestCase()
{
    KavrelSymbols::setUsesIconTheme(false);
}

// Every test starts in English with an empty call list, so counts such as
// callsOf("fetchSessions").size() begin at zero.
void tst_KavrelHistoryScreens::init()
{
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
    m_client = std::make_shared<HistoryTestClient>();
}

// Destroys the window and the view inside it first. Then it fails every call still unanswered, so
// no task stays waiting on the client after the test. The early return lets the framework's own
// cleanup run harmlessly after screenshots has already cleaned up.
void tst_KavrelHistoryScreens::cleanup()
{
    m_backdrop.reset();
    m_view = nullptr;
    if (!m_client)
        return;
    for (const Call &call : m_client->calls) {
        if (!call->answered)
            call->fail(QStringLiteral("test over"));
    }
    m_client.reset();
}

// The 5 ms search debounce keeps the QTRY waits on typing short. The window starts at 1180×900,
// and showing it is what triggers the first fetchSessions call.
void tst_KavrelHistoryScreens::makeView()
{
    m_backdrop = std::make_unique<Backdrop>();
    m_view = new KavrelHistoryView(m_client);
    // Set before the view is shown, so every search in the test uses the short interval.
    m_view->viewModel()->setSearchDebounceInterval(std::chrono::milliseconds(5));
    m_backdrop->layout()->addWidget(m_view);
    ScreenFitCheck::resizeWindow(m_backdrop.get(), QSize(1180, 900));
    m_backdrop->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_backdrop.get(), BusyMachine::stepLimitMs));
}

// Aborts the whole run with the operation's name instead of returning null, which the callers
// would dereference at once.
Call tst_KavrelHistoryScreens::pending(const QString &operation)
{
    Call call = m_client->pending(operation);
    if (!call)
        qFatal("no pending %s call", qPrintable(operation));
    return call;
}

// Refreshes the view and any open sheet, then pumps the event loop a few times so widgets rebuilt
// by the refresh are laid out before the test reads them.
void tst_KavrelHistoryScreens::settle()
{
    m_view->refresh();
    if (m_view->detailSheet())
        m_view->detailSheet()->refresh();
    // A long block list measures and builds once its scroll area has shown or hidden its bar,
    // a few turns of the event loop later.
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
}

// Walks the list through loading, error, empty, search, paging, a failed page and the last page.
// The running count of fetchSessions calls shows each step that fetched.
void tst_KavrelHistoryScreens::listStatesAndPaging()
{
    makeView();
    // The first showing loads once.
    QCOMPARE(m_client->callsOf("fetchSessions").size(), 1);
    // Hiding and showing the window again must not start a second load.
    m_backdrop->hide();
    m_backdrop->show();
    QCOMPARE(m_client->callsOf("fetchSessions").size(), 1);
    settle();
    QVERIFY(labelTexts(m_view).contains("Loading session history…"));

    // A failed first load shows the client's message as it is, together with Retry.
    pending("fetchSessions")->fail("The backend is unreachable.");
    settle();
    QVERIFY(labelTexts(m_view).contains("The backend is unreachable."));
    QVERIFY(buttonTexts(m_view).contains("Retry"));
    QVERIFY(labelTexts(m_view).isEmpty() == false);

    // Retry is the second fetch. An empty page then shows the empty state.
    buttonNamed(m_view, "Retry")->click();
    pending("fetchSessions")->answerPage(MeetingSessionHistoryListPage());
    settle();
    QVERIFY(labelTexts(m_view).contains("No history yet"));

    // Clearing the search with its button reloads once.
    m_view->searchField()->lineEdit()->setText("x");
    QTest::keyClick(m_view->searchField()->lineEdit(), Qt::Key_Y);
    QTRY_COMPARE(m_client->callsOf("fetchSessions").size(), 3);
    QCOMPARE(pending("fetchSessions")->query.searchQuery, std::optional<QString>("xy"));
    pending("fetchSessions")->answerPage(meetings(1, 20, QStringLiteral("c1")));
    settle();
    QCOMPARE(m_view->listView()->model()->rowCount(), 20);
    QVERIFY(buttonTexts(m_view).contains("Load more"));
    // The clear button has no text, so it is found by its symbol. Its click must send one
    // unfiltered fetch, the fourth.
    for (KavrelCapsuleButton *button : m_view->searchField()->findChildren<KavrelCapsuleButton *>()) {
        if (button->symbol() == "xmark.circle.fill")
            button->click();
    }
    QTRY_COMPARE(m_client->callsOf("fetchSessions").size(), 4);
    QVERIFY(!pending("fetchSessions")->query.searchQuery);
    pending("fetchSessions")->answerPage(meetings(1, 20, QStringLiteral("c1")));
    settle();

    // While the next page is pending, the footer button reads "Loading more…".
    buttonNamed(m_view, "Load more")->click();
    settle();
    QVERIFY(buttonTexts(m_view).contains("Loading more…"));
    pending("fetchSessions")->fail("Timed out.");
    settle();
    // Rows stay; the error shows under them with a way to reload.
    QCOMPARE(m_view->listView()->model()->rowCount(), 20);
    QVERIFY(buttonTexts(m_view).contains("Refresh list"));
    // Load more is still offered after the failure. This page comes without a cursor, so the list
    // reaches 25 rows, both footer buttons go away and the count pill reads "25 sessions".
    buttonNamed(m_view, "Load more")->click();
    pending("fetchSessions")->answerPage(meetings(21, 5, std::nullopt));
    settle();
    QCOMPARE(m_view->listView()->model()->rowCount(), 25);
    QVERIFY(!buttonTexts(m_view).contains("Load more"));
    QVERIFY(!buttonTexts(m_view).contains("Refresh list"));
    const auto pills = m_view->findChildren<KavrelPill *>();
    QVERIFY(std::any_of(pills.begin(), pills.end(), [](KavrelPill *pill) { return pill->text() == "25 sessions"; }));
}

// Opens a card with its Open part, checks that a second press is ignored, deletes the open meeting
// through the question, and checks that a meeting in use is refused.
void tst_KavrelHistoryScreens::cardsOpenAndConfirmDeletion()
{
    makeView();
    pending("fetchSessions")->answerPage(meetings(1, 3, std::nullopt));
    settle();
    QListView *list = m_view->listView();
    auto *delegate = qobject_cast<KavrelHistorySessionCardDelegate *>(list->itemDelegate());
    QVERIFY(delegate);

    // Press Open on the second card: find the button by probing the card's area.
    const QRect second = list->visualRect(list->model()->index(1, 0));
    QPoint openPoint;
    QPoint deletePoint;
    // Scans the second card from its right edge leftwards in 4 px steps and each column from top
    // to bottom, keeping the first point found for each part. The scan stops once both points are
    // known.
    for (int x = second.right(); x > second.left() && (openPoint.isNull() || deletePoint.isNull()); x -= 4) {
        for (int y = second.top(); y < second.bottom(); y += 4) {
            const auto part = delegate->partAt(second, QPoint(x, y));
            if (part == KavrelHistorySessionCardDelegate::Part::open && openPoint.isNull())
                openPoint = QPoint(x, y);
            if (part == KavrelHistorySessionCardDelegate::Part::remove && deletePoint.isNull())
                deletePoint = QPoint(x, y);
        }
    }
    QVERIFY(!openPoint.isNull() && !deletePoint.isNull());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, openPoint);
    // Row 1 is m2, so the detail is fetched for m2.
    QCOMPARE(pending("fetchSessionDetail")->id, QStringLiteral("m2"));
    QTRY_VERIFY(m_view->detailSheet() && m_view->detailSheet()->isVisible());
    // A card that is opening takes no second press.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, openPoint);
    QCOMPARE(m_client->callsOf("fetchSessionDetail").size(), 1);
    pending("fetchSessionDetail")->answerDetail(record(QStringLiteral("m2"), QStringLiteral("Hello")));
    settle();

    // Deleting the open meeting from the list: confirm, then the sheet closes.
    MeetingSessionHistoryListItem untitled = row(QStringLiteral("m2"), QStringLiteral("  "));
    m_view->confirmDelete(untitled);
    QMessageBox *box = m_view->deleteConfirmation();
    QVERIFY(box);
    QCOMPARE(box->informativeText(), QStringLiteral("This will remove “Untitled” from your history."));
    QPushButton *cancel = nullptr;
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == "Cancel")
            cancel = qobject_cast<QPushButton *>(button);
    }
    // Cancel is found by its text. Without it this line dereferences null.
    cancel->click();
    QVERIFY(!m_view->pendingDeleteSession());
    QVERIFY(m_client->callsOf("deleteSession").isEmpty());

    // Confirming sends deleteSession. Once it is answered, the sheet showing m2 closes and two
    // rows remain.
    m_view->confirmDelete(row(QStringLiteral("m2")));
    for (QAbstractButton *button : m_view->deleteConfirmation()->buttons()) {
        if (button->text() == "Delete")
            button->click();
    }
    pending("deleteSession")->answer();
    settle();
    QTRY_VERIFY(!m_view->detailSheet() || !m_view->detailSheet()->isVisible());
    QCOMPARE(list->model()->rowCount(), 2);

    // The meeting being recorded: its Delete says why it cannot go, and offers no deletion.
    m_view->viewModel()->setMeetingsInUseReader([] { return MeetingsInUse{QStringLiteral("m1"), {}}; });
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      deletePoint - second.topLeft() + list->visualRect(list->model()->index(0, 0)).topLeft());
    QTRY_VERIFY(m_view->deleteConfirmation() && m_view->deleteConfirmation()->isVisible());
    QMessageBox *refusal = m_view->deleteConfirmation();
    QCOMPARE(refusal->informativeText(), QStringLiteral("This session is being recorded now. Stop listening before deleting it."));
    QVERIFY(!buttonTexts(refusal).contains("Delete"));
    QVERIFY(!m_view->pendingDeleteSession());
    refusal->accept();
    // The only delete call is still the earlier one for m2, and both rows remain.
    QVERIFY(m_client->callsOf("deleteSession").size() == 1);
    QCOMPARE(list->model()->rowCount(), 2);
}

void tst_KavrelHistoryScreens::detailSheetTabsAndActions()
{
    makeView();
    pending("fetchSessions")->answerPage(meetings(1, 3, std::nullopt));
    KavrelHistoryViewModel *vm = m_view->viewModel();
    // Opens m3 through the view model instead of a click. The sheet appears before the detail call
    // is answered.
    spawnTask([vm](CancellationToken) { return vm->openSession(meetings(3, 1, std::nullopt).items.first()); });
    QTRY_VERIFY(m_view->detailSheet());
    KavrelHistoryDetailSheet *sheet = m_view->detailSheet();
    // The test's screen is smaller than the sheet likes; give it its room back.
    sheet->resize(KavrelHistoryDetailSheet::minimumWidth, KavrelHistoryDetailSheet::minimumHeight);
    settle();
    QVERIFY(labelTexts(sheet).contains("Loading full session…"));
    pending("fetchSessionDetail")->fail("Not found.");
    settle();
    QVERIFY(labelTexts(sheet).contains("Not found."));
    // The header keeps the row's title while the record is missing.
    QVERIFY(labelTexts(sheet).contains("Quarterly budget review with the finance team 3"));
    buttonNamed(sheet, "Retry")->click();
    pending("fetchSessionDetail")->answerDetail(fullRecord());
    settle();

    QStringList texts = labelTexts(sheet);
    QVERIFY(texts.contains("Marketing asks for ten percent more; <b>not bold</b> stays as typed."));
    // The status parts are joined with bullets (U+2022): state, source, the processing app and the
    // microphone.
    QVERIFY(texts.contains("Completed \u2022 System audio and microphone \u2022 linux \u2022 USB Microphone"));
    QVERIFY(texts.contains("English -> German"));
    for (QLabel *label : sheet->findChildren<QLabel *>())
        QCOMPARE(label->textFormat(), Qt::PlainText);

    // Each line is copied as "[timestamp] text". Only a block with a speaker gets the trimmed
    // "Speaker: " prefix, and the markup is copied as typed.
    buttonNamed(sheet, "Copy transcript")->click();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("[09:27:00] Let's go over the budget for the next quarter.\n"
                            "[09:27:10] Speaker 2: Marketing asks for ten percent more; <b>not bold</b> stays as typed.\n"
                            "[09:27:20] Agreed. We decide on Friday and send the notes to everyone."));

    auto *tabBar = sheet->findChild<KavrelHistoryDetailTabBar *>();
    // Clicks the centre of the translate tab's rectangle, as a mouse would.
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->buttonRect(KavrelHistoryDetailTab::translate).center());
    QCOMPARE(vm->selectedDetailTab(), KavrelHistoryDetailTab::translate);
    settle();
    QVERIFY(labelTexts(sheet).contains("Übersetzung der Zeile 2."));
    // Each block is labelled with its language's name, as the footer names it.
    QStringList blockPills;
    for (KavrelPill *pill : sheet->findChildren<KavrelPill *>()) {
        if (pill->isVisibleTo(sheet))
            blockPills.append(pill->text());
    }
    QVERIFY(blockPills.contains("German"));
    QVERIFY(!blockPills.contains("GERMAN"));

    // Summarize switches to the summary tab and shows the busy row until the save ends.
    tabBar = sheet->findChild<KavrelHistoryDetailTabBar *>();
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->buttonRect(KavrelHistoryDetailTab::transcribe).center());
    settle();
    // Summarize is pressed from the transcript tab, and the view model must move to the summary
    // tab while the call is pending.
    buttonNamed(sheet, "Summarize")->click();
    settle();
    QCOMPARE(vm->selectedDetailTab(), KavrelHistoryDetailTab::summary);
    QVERIFY(labelTexts(sheet).contains("Summarizing transcript..."));
    QVERIFY(buttonNamed(sheet, "Summarize")->isBusy());
    // A failed summary shows the fallback notice and the record's protocolText, and Summarize
    // stays disabled afterwards.
    pending("summarize")->fail("proxy down");
    settle();
    texts = labelTexts(sheet);
    QVERIFY(texts.contains("AI summary failed, showing a local fallback instead."));
    QVERIFY(texts.contains("1. Budget: decision on Friday.\n2. Notes: sent to everyone."));
    QVERIFY(!buttonNamed(sheet, "Summarize")->isEnabled());

    // Closing the sheet dismisses the detail.
    sheet->reject();
    QVERIFY(!vm->isDetailPresented());
    QVERIFY(!vm->selectedSessionSummary());
}

// The list and the sheet without a mouse: Tab reaches the list, the arrows move between the
// cards, Return opens one, Delete asks; in the sheet the tab bar takes the focus and the
// arrows change the tab.
void tst_KavrelHistoryScreens::keyboardBrowsing()
{
    makeView();
    pending("fetchSessions")->answerPage(meetings(1, 3, std::nullopt));
    settle();
    QListView *list = m_view->listView();
    m_backdrop->activateWindow();
    m_view->searchField()->lineEdit()->setFocus(Qt::TabFocusReason);
    // At most four Tab presses. The loop stops as soon as the list has focus, and the next
    // comparison fails if it never gets it.
    for (int i = 0; i < 4 && QApplication::focusWidget() != list; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), list);
    QCOMPARE(list->currentIndex().row(), 0);
    // Down, Down, Up from row 0 lands on row 1, which is m2.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(list->currentIndex().row(), 1);

    // Delete asks, and Cancel leaves the meeting.
    QTest::keyClick(list, Qt::Key_Delete);
    QVERIFY(m_view->deleteConfirmation() && m_view->deleteConfirmation()->isVisible());
    QCOMPARE(m_view->pendingDeleteSession()->id, QStringLiteral("m2"));
    m_view->deleteConfirmation()->reject();
    QVERIFY(!m_view->pendingDeleteSession());
    QVERIFY(m_client->callsOf("deleteSession").isEmpty());

    // Return opens; a second Return while it opens starts nothing.
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(pending("fetchSessionDetail")->id, QStringLiteral("m2"));
    // Enter and Delete also arrive while m2 is opening. Neither may fetch again or ask to delete.
    QTest::keyClick(list, Qt::Key_Enter);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(m_client->callsOf("fetchSessionDetail").size(), 1);
    QVERIFY(!m_view->pendingDeleteSession());
    QTRY_VERIFY(m_view->detailSheet() && m_view->detailSheet()->isVisible());
    KavrelHistoryDetailSheet *sheet = m_view->detailSheet();
    pending("fetchSessionDetail")->answerDetail(fullRecord());
    settle();

    sheet->activateWindow();
    auto tabBar = [&] { return sheet->findChild<KavrelHistoryDetailTabBar *>(); };
    QVERIFY(tabBar()->focusPolicy() & Qt::TabFocus);
    // At most eight Tab presses. When nothing has focus yet, the key goes to the sheet itself.
    for (int i = 0; i < 8 && QApplication::focusWidget() != tabBar(); ++i)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), tabBar());
    KavrelHistoryViewModel *vm = m_view->viewModel();
    // The tabs run transcribe, translate, summary. Right stops at summary and Left stops at
    // transcribe, while Home and End jump to the first and last tab. Each row gives the tab
    // expected after its key.
    const struct
    {
        Qt::Key key;
        KavrelHistoryDetailTab tab;
    } presses[] = {{Qt::Key_Right, KavrelHistoryDetailTab::translate}, {Qt::Key_Right, KavrelHistoryDetailTab::summary},
                   {Qt::Key_Right, KavrelHistoryDetailTab::summary},   {Qt::Key_Home, KavrelHistoryDetailTab::transcribe},
                   {Qt::Key_Left, KavrelHistoryDetailTab::transcribe}, {Qt::Key_End, KavrelHistoryDetailTab::summary},
                   {Qt::Key_Left, KavrelHistoryDetailTab::translate}};
    for (const auto &press : presses) {
        QTest::keyClick(tabBar(), press.key);
        QCOMPARE(vm->selectedDetailTab(), press.tab);
        settle();
        // The bar is made anew with the content; the keyboard stays on it.
        QCOMPARE(QApplication::focusWidget(), tabBar());
        QCOMPARE(tabBar()->selection(), press.tab);
    }
    QVERIFY(labelTexts(sheet).contains("Übersetzung der Zeile 2."));

    // On the transcript tab, Tab goes on to the panel's buttons; Return presses the focused one.
    QTest::keyClick(tabBar(), Qt::Key_Home);
    settle();
    KavrelCapsuleButton *summarize = nullptr;
    // From the bar, Tab should reach the transcript panel's buttons. Up to four more presses are
    // allowed until a capsule button has focus, and that button must be Summarize.
    QTest::keyClick(tabBar(), Qt::Key_Tab);
    for (int i = 0; i < 4 && !summarize; ++i) {
        summarize = qobject_cast<KavrelCapsuleButton *>(QApplication::focusWidget());
        if (!summarize)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QVERIFY(summarize);
    QCOMPARE(summarize->text(), QStringLiteral("Summarize"));
    // Return on the focused button presses it. The summarize call is then failed so that none is
    // left pending.
    QTest::keyClick(summarize, Qt::Key_Return);
    QCOMPARE(vm->selectedDetailTab(), KavrelHistoryDetailTab::summary);
    QVERIFY(pending("summarize"));
    pending("summarize")->fail("test over");
    settle();
    sheet->reject();
    QVERIFY(!vm->isDetailPresented());
}

// Five preview texts, each with the number of lines expected at a 420 px width and whether the
// last line should end with an ellipsis.
void tst_KavrelHistoryScreens::previewCutAfterTwoLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("ellipsis");
    const QString sentence = QStringLiteral("We went through the open items and agreed on the date. ");
    QTest::newRow("one line") << QStringLiteral("Short preview.") << 1 << false;
    QTest::newRow("exactly two lines") << QStringLiteral("First line\nSecond line") << 2 << false;
    QTest::newRow("a long paragraph") << sentence.repeated(6) << 2 << true;
    // Three explicit lines are more than two, so the third is dropped and the second gets the
    // ellipsis.
    QTest::newRow("three short lines") << QStringLiteral("One\nTwo\nThree") << 2 << true;
    // A single word with no break points must still be cut to two lines that fit, with the
    // ellipsis at the end.
    QTest::newRow("one endless word") << QString(400, QLatin1Char('x')) << 2 << true;
}

// Checks the number of lines and the trailing U+2026 character. Every line must fit the width
// within half a pixel of rounding. Text of exactly two lines that needs no ellipsis must come back
// as its own lines, unchanged.
void tst_KavrelHistoryScreens::previewCutAfterTwoLines()
{
    QFETCH(QString, text);
    QFETCH(int, lines);
    QFETCH(bool, ellipsis);
    const QFont font = KavrelHistoryStyle::font(15, QFont::Medium);
    const double width = 420;
    const QStringList shown = KavrelHistoryStyle::elidedLines(text, font, width, 2);
    QCOMPARE(shown.size(), lines);
    QCOMPARE(shown.last().endsWith(QChar(0x2026)), ellipsis);
    for (const QString &line : shown)
        QVERIFY2(QFontMetricsF(font).horizontalAdvance(line) <= width + 0.5, qPrintable(line));
    if (lines == 2 && !ellipsis)
        QCOMPARE(shown, text.split(QLatin1Char('\n')));
}

// For each variant this resets the client and the language, then writes the list states, the
// delete question, the narrow list, each detail tab and the summarizing state. Each shot must
// produce a file.
void tst_KavrelHistoryScreens::screenshots()
{
    for (const auto &variant : Screenshots::variants()) {
        init();
        makeView();
        Screenshots::apply(m_backdrop.get(), variant);
        settle();
        QVERIFY(!Screenshots::write(m_backdrop.get(), QStringLiteral("history-list-loading"), variant).isEmpty());
        // The message comes from the client, so the test supplies one in the variant's language.
        pending("fetchSessions")->fail(variant.language == KavrelAppLanguage::russian
                                           ? QStringLiteral("Сервер истории недоступен.")
                                           : QStringLiteral("The history backend is unreachable."));
        settle();
        QVERIFY(!Screenshots::write(m_backdrop.get(), QStringLiteral("history-list-error"), variant).isEmpty());
        KavrelHistoryViewModel *vm = m_view->viewModel();
        // Reloads through the view model and answers with an empty page for the empty-state shot.
        spawnTask([vm](CancellationToken) { return vm->reload(true); });
        pending("fetchSessions")->answerPage(MeetingSessionHistoryListPage());
        settle();
        QVERIFY(!Screenshots::write(m_backdrop.get(), QStringLiteral("history-list-empty"), variant).isEmpty());
        // A first page of 20 rows and a second of 5, 25 in all. The second page still carries a
        // cursor, so Load more stays in the shot.
        spawnTask([vm](CancellationToken) { return vm->reload(true); });
        pending("fetchSessions")->answerPage(meetings(1, 20, QStringLiteral("c1")));
        spawnTask([vm](CancellationToken) { return vm->loadMore(); });
        pending("fetchSessions")->answerPage(meetings(21, 5, QStringLiteral("c2")));
        settle();
        QVERIFY(!Screenshots::write(m_backdrop.get(), QStringLiteral("history-list-25"), variant).isEmpty());
        // The question before a meeting is deleted, a window of its own.
        m_view->confirmDelete(meetings(1, 1, std::nullopt).items.first());
        QMessageBox *question = m_view->deleteConfirmation();
        QVERIFY(question && question->isVisible());
        question->setPalette(m_backdrop->palette());
        QVERIFY(!Screenshots::write(question, QStringLiteral("history-delete-question"), variant).isEmpty());
        question->reject();
        QTRY_VERIFY(!m_view->deleteConfirmation() || !m_view->deleteConfirmation()->isVisible());
        // Beside the sidebar the section is narrower: the pills flow onto more rows.
        ScreenFitCheck::resizeWindow(m_backdrop.get(), QSize(760, 900));
        QCoreApplication::processEvents();
        settle();
        QVERIFY(!Screenshots::write(m_backdrop.get(), QStringLiteral("history-list-narrow"), variant).isEmpty());
        ScreenFitCheck::resizeWindow(m_backdrop.get(), QSize(1180, 900));

        MeetingSessionHistoryListItem item = meetings(3, 1, std::nullopt).items.first();
        spawnTask([vm, item](CancellationToken) { return vm->openSession(item); });
        QTRY_VERIFY(m_view->detailSheet());
        KavrelHistoryDetailSheet *sheet = m_view->detailSheet();
        Screenshots::apply(sheet, variant);
        ScreenFitCheck::resizeWindow(sheet, QSize(KavrelHistoryDetailSheet::minimumWidth, KavrelHistoryDetailSheet::minimumHeight));
        settle();
        QVERIFY(!Screenshots::write(sheet, QStringLiteral("history-detail-loading"), variant).isEmpty());
        pending("fetchSessionDetail")->answerDetail(fullRecord());
        // The detail is answered once, then each tab is shown and written under a file name built
        // from its raw value.
        for (KavrelHistoryDetailTab tab : KavrelHistoryDetailTabs::allCases) {
            vm->setSelectedDetailTab(tab);
            settle();
            QVERIFY(!Screenshots::write(sheet, "history-detail-" + KavrelHistoryDetailTabs::rawValue(tab), variant).isEmpty());
        }
        vm->setSelectedDetailTab(KavrelHistoryDetailTab::transcribe);
        // The summary call is left pending so the busy state is captured. cleanup fails it before
        // the next variant.
        vm->summarizeSelectedTranscript();
        settle();
        QVERIFY(!Screenshots::write(sheet, QStringLiteral("history-detail-summarizing"), variant).isEmpty());
        cleanup();
    }
}

// Creates the application object that the widgets and the clipboard need, then runs the slots in
// the order they are declared.
QTEST_MAIN(tst_KavrelHistoryScreens)
#include "tst_KavrelHistoryScreens.moc"

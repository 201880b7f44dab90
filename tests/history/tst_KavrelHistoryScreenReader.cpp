// History as a screen reader and the tools beside it reach it: a search written into the field
// through the accessibility bus (an on-screen keyboard, a dictation tool) runs as a typed one, and
// its clear button comes and goes with it; the detail sheet's sections are a list of page tabs a
// reader can press, and a switch of section, from the keyboard, is told as the tab now shown. Tab
// from the sections reaches each section's text, which the arrows read line by line, and leaves it.

#include "base/Async.h"
#include "history/KavrelHistoryViewModel.h"
#include "history/widgets/KavrelHistoryDetailSheet.h"
#include "history/widgets/KavrelHistoryDetailTabBar.h"
#include "history/widgets/KavrelHistorySearchField.h"
#include "history/widgets/KavrelHistoryView.h"
#include "kit/widgets/KavrelAccessibleFactory.h"
#include "kit/widgets/KavrelCapsuleButton.h"
#include "support/AccessibilityBus.h"
#include "support/X11TestMain.h"

#include "HistoryTestClient.h"
#include "HistoryTestData.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

using namespace HistoryTestData;
using Call = std::shared_ptr<HistoryTestCall>;

namespace {

// What a client does to the search field's text.
using Edit = std::function<void(QAccessibleInterface *field)>;

} // namespace

// Registers the three types the data tables carry, so addColumn and QFETCH can hold them as
// values: a client's edit as a callable, a section of the detail sheet, and a whole meeting
// record.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(KavrelHistoryDetailTab)
Q_DECLARE_METATYPE(MeetingSessionHistoryDetail)

class tst_KavrelHistoryScreenReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // The bus listener is made on first use by the X11-only tests and kept across their rows and
    // test functions, so it is dropped only once, after the last test.
    void cleanupTestCase() { m_bus.reset(); }
    void init();
    void cleanup();
    void searchRunsOnAnEditFromTheBus_data();
    void searchRunsOnAnEditFromTheBus();
    void detailSectionsAreTabs();
    void switchingSectionsTellsTheOneShown_data();
    void switchingSectionsTellsTheOneShown();
    void sectionTextIsReadFromTheKeyboard_data();
    void sectionTextIsReadFromTheKeyboard();

private:
    void makeView();
    void openDetail(const MeetingSessionHistoryDetail &detail = record(QStringLiteral("m1"), QStringLiteral("Hello there.")));
    bool clearButtonShows() const;

    // A fresh client is made for each row in init; the view sends its fetches to it, and the tests
    // answer them by hand.
    std::shared_ptr<HistoryTestClient> m_client;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window through its layout, so deleting the window deletes the view; cleanup
    // clears this pointer right after.
    KavrelHistoryView *m_view = nullptr;
    // Created on demand and shared by every row that needs it; nullptr while no X11 test has run.
    std::unique_ptr<AccessibilityBus::Listener> m_bus;
};

// Runs once before any test function, so whatever the install sets up is in place before the first
// accessible interface is queried.
void tst_KavrelHistoryScreenReader::initTestCase()
{
    KavrelAccessibleFactory::install();
}

void tst_KavrelHistoryScreenReader::init()
{
    // The expected names ("Transcribe", "Translation", "Russian", …) are the English ones, so the
    // language is set again before each row.
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
    m_client = std::make_shared<HistoryTestClient>();
}

void tst_KavrelHistoryScreenReader::cleanup()
{
    // The window goes first, taking the view with it; then every call still unanswered is failed,
    // so nothing waiting on it is left hanging when the client is released.
    m_window.reset();
    m_view = nullptr;
    for (const Call &call : m_client->calls) {
        if (!call->answered)
            call->fail(QStringLiteral("test over"));
    }
    m_client.reset();
}

// Puts the view into a plain window with no margins, shows it, answers the first list fetch with
// two meetings and returns once both rows are in the list model.
void tst_KavrelHistoryScreenReader::makeView()
{
    m_window = std::make_unique<QWidget>();
    (new QVBoxLayout(m_window.get()))->setContentsMargins(0, 0, 0, 0);
    // The view has no parent until addWidget below, when the layout makes the window its parent;
    // the test keeps only a raw pointer to it.
    m_view = new KavrelHistoryView(m_client);
    // A 5 ms debounce lets the QTRY waits below see a search's fetch almost at once after an edit.
    m_view->viewModel()->setSearchDebounceInterval(std::chrono::milliseconds(5));
    m_window->layout()->addWidget(m_view);
    m_window->resize(1180, 900);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), BusyMachine::stepLimitMs));
    // The view asks for its first page on its own; the wait lasts until that call reaches the
    // client.
    QTRY_VERIFY(m_client->pending(QStringLiteral("fetchSessions")));
    m_client->pending(QStringLiteral("fetchSessions"))->answerPage(page({QStringLiteral("m1"), QStringLiteral("m2")}));
    QTRY_COMPARE(m_view->listView()->model()->rowCount(), 2);
}

// Opens meeting m1 through the view model, answers its detail request with the given record and
// waits for the tab bar and for loading to end; the short wait at the end lets the sheet finish
// laying itself out.
void tst_KavrelHistoryScreenReader::openDetail(const MeetingSessionHistoryDetail &detail)
{
    KavrelHistoryViewModel *model = m_view->viewModel();
    spawnTask([model](CancellationToken) { return model->openSession(row(QStringLiteral("m1"))); });
    QTRY_VERIFY(m_view->detailSheet());
    QTRY_VERIFY(m_client->pending(QStringLiteral("fetchSessionDetail")));
    m_client->pending(QStringLiteral("fetchSessionDetail"))->answerDetail(detail);
    // The tab bar appears only once the detail has been built from the answer, so it marks the
    // answer as handled.
    QTRY_VERIFY(m_view->detailSheet()->findChild<KavrelHistoryDetailTabBar *>());
    QTRY_VERIFY(!m_view->viewModel()->isLoadingDetail());
    QTest::qWait(50);
}

// Finds the search field's clear button by its symbol; false when no such button exists, and
// otherwise whether it is visible relative to the view rather than to the screen.
bool tst_KavrelHistoryScreenReader::clearButtonShows() const
{
    for (KavrelCapsuleButton *button : m_view->searchField()->findChildren<KavrelCapsuleButton *>()) {
        if (button->symbol() == QLatin1String("xmark.circle.fill"))
            return button->isVisibleTo(m_view);
    }
    return false;
}

void tst_KavrelHistoryScreenReader::searchRunsOnAnEditFromTheBus_data()
{
    // before is typed with the keyboard first, edit is what an assistive client then does to the
    // field, and search is both the field's expected text and the query sent.
    QTest::addColumn<QString>("before");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("search");

    QTest::newRow("text set") << QString() << Edit([](QAccessibleInterface *field) {
        field->editableTextInterface()->replaceText(0, field->textInterface()->characterCount(), QStringLiteral("budget"));
    }) << QStringLiteral("budget");
    // The length a client gives is the text's in UTF-8 bytes; past the text, the bridge pads it.
    QTest::newRow("Cyrillic inserted with its length in bytes") << QString() << Edit([](QAccessibleInterface *field) {
        // "встреча" is 7 characters but 14 bytes in UTF-8 (2 per Cyrillic letter), so it is padded
        // with 7 NULs to 14; the field must end with only the 7 letters.
        QString padded = QStringLiteral("встреча");
        padded.resize(14, QChar(0));
        field->editableTextInterface()->insertText(0, padded);
    }) << QStringLiteral("встреча");
    QTest::newRow("value set") << QString() << Edit([](QAccessibleInterface *field) {
        field->setText(QAccessible::Value, QStringLiteral("quarter"));
    }) << QStringLiteral("quarter");
    // Offset 6 is the end of "budget", so " review" is appended.
    QTest::newRow("a word added") << QStringLiteral("budget") << Edit([](QAccessibleInterface *field) {
        field->editableTextInterface()->insertText(6, QStringLiteral(" review"));
    }) << QStringLiteral("budget review");
    // Deleting offsets 0 to 6 removes all six letters of "budget", leaving the field empty.
    QTest::newRow("all deleted") << QStringLiteral("budget") << Edit([](QAccessibleInterface *field) {
        field->editableTextInterface()->deleteText(0, 6);
    }) << QString();
}

void tst_KavrelHistoryScreenReader::searchRunsOnAnEditFromTheBus()
{
    QFETCH(QString, before);
    QFETCH(Edit, edit);
    QFETCH(QString, search);
    makeView();
    QLineEdit *field = m_view->searchField()->lineEdit();
    // Counts the fetches made so far (the first page included), so each later check asks for
    // exactly one more.
    qsizetype fetches = m_client->callsOf(QStringLiteral("fetchSessions")).size();
    if (!before.isEmpty()) {
        // The whole word is expected to reach the client as a single fetch; that fetch is
        // answered, and the clear button must show before the edit under test starts.
        QTest::keyClicks(field, before);
        ++fetches;
        QTRY_COMPARE(m_client->callsOf(QStringLiteral("fetchSessions")).size(), fetches);
        m_client->pending(QStringLiteral("fetchSessions"))->answerPage(page({QStringLiteral("m1")}));
        QTRY_VERIFY(clearButtonShows());
    }

    // The edit goes through the line edit's accessible interface, as a client on the bus would
    // reach it.
    edit(QAccessible::queryAccessibleInterface(field));
    // Checked without waiting: the edit has changed the field's text by the time the call returns.
    QCOMPARE(field->text(), search);
    QTRY_COMPARE(m_client->callsOf(QStringLiteral("fetchSessions")).size(), fetches + 1);
    const Call call = m_client->callsOf(QStringLiteral("fetchSessions")).last();
    // An empty search is sent as no query at all, not as an empty string.
    QCOMPARE(call->query.searchQuery, search.isEmpty() ? std::nullopt : std::optional<QString>(search));
    call->answerPage(page({QStringLiteral("m1")}));
    // The clear button follows the field: shown while it holds text, hidden once it is empty.
    QTRY_COMPARE(clearButtonShows(), !search.isEmpty());
    // Once: the field's own change is not heard as a second search.
    QTest::qWait(50);
    QCOMPARE(m_client->callsOf(QStringLiteral("fetchSessions")).size(), fetches + 1);
}

// The bar is a list of its sections as page tabs: named, the one shown selected, each pressed as a
// click on it; pressing the list shows the next one.
void tst_KavrelHistoryScreenReader::detailSectionsAreTabs()
{
    // Checks that the bar is a page tab list of three named tabs, only the first selected, each
    // inside the bar's screen rectangle; then presses a tab, then the list, and last checks focus.
    makeView();
    openDetail();
    auto *bar = m_view->detailSheet()->findChild<KavrelHistoryDetailTabBar *>();
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(bar);
    QCOMPARE(list->role(), QAccessible::PageTabList);
    QCOMPARE(list->childCount(), 3);
    const QStringList names{QStringLiteral("Transcribe"), QStringLiteral("Translate"), QStringLiteral("Summary")};
    for (int index = 0; index < 3; ++index) {
        QAccessibleInterface *tab = list->child(index);
        QVERIFY(tab && tab->isValid());
        QCOMPARE(tab->role(), QAccessible::PageTab);
        QCOMPARE(tab->text(QAccessible::Name), names.at(index));
        // The tab's text interface must give the same name as its Name, so readers that read the
        // text find it too.
        QCOMPARE(tab->textInterface()->text(0, tab->textInterface()->characterCount()), names.at(index));
        QCOMPARE(tab->parent(), list);
        QCOMPARE(list->indexOfChild(tab), index);
        QCOMPARE(tab->state().selected, index == 0);
        // Accessible rectangles are in screen coordinates, so the bar's own rectangle is moved by
        // its global position before the comparison.
        QVERIFY(bar->rect().translated(bar->mapToGlobal(QPoint(0, 0))).contains(tab->rect()));
    }
    // Indexes past the last tab or below zero give no interface rather than an invalid one.
    QCOMPARE(list->child(3), nullptr);
    QCOMPARE(list->child(-1), nullptr);

    // Pressing the second tab selects translate at once; the bar and its interface are then looked
    // up anew, so the checks reach the bar the sheet shows now.
    list->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(m_view->viewModel()->selectedDetailTab(), KavrelHistoryDetailTab::translate);
    bar = m_view->detailSheet()->findChild<KavrelHistoryDetailTabBar *>();
    list = QAccessible::queryAccessibleInterface(bar);
    QTRY_VERIFY(list->child(1)->state().selected);
    QVERIFY(!list->child(0)->state().selected);
    // The list's Value is the name of the tab now selected.
    QCOMPARE(list->text(QAccessible::Value), QStringLiteral("Translate"));

    // Pressing the list itself moves to the next tab: from translate to summary.
    list->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(m_view->viewModel()->selectedDetailTab(), KavrelHistoryDetailTab::summary);
    QTRY_COMPARE(m_view->detailSheet()->findChild<KavrelHistoryDetailTabBar *>()->selection(), KavrelHistoryDetailTab::summary);

    // With the keyboard on the bar, the tab shown is the one focused.
    bar = m_view->detailSheet()->findChild<KavrelHistoryDetailTabBar *>();
    // The sheet's window is activated first so the bar can take the keyboard focus.
    m_view->detailSheet()->activateWindow();
    bar->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(bar->hasFocus());
    list = QAccessible::queryAccessibleInterface(bar);
    // The focused child is the selected tab, here the third one (summary).
    QCOMPARE(list->focusChild(), list->child(2));
    QVERIFY(list->child(2)->state().focused);
    QVERIFY(!list->child(0)->state().focused);
}

void tst_KavrelHistoryScreenReader::switchingSectionsTellsTheOneShown_data()
{
    // keys are pressed on the focused bar in order; told is the sequence of tab names expected on
    // the bus, empty when nothing should be announced.
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QStringList>("told");
    QTest::newRow("Right") << QList<int>{Qt::Key_Right} << QStringList{QStringLiteral("Translate")};
    QTest::newRow("Right, Right, Left")
        << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}
        << QStringList{QStringLiteral("Translate"), QStringLiteral("Summary"), QStringLiteral("Translate")};
    QTest::newRow("End, Home") << QList<int>{Qt::Key_End, Qt::Key_Home}
                               << QStringList{QStringLiteral("Summary"), QStringLiteral("Transcribe")};
    // Nothing to switch to: nothing told.
    QTest::newRow("Left at the first") << QList<int>{Qt::Key_Left} << QStringList();
}

void tst_KavrelHistoryScreenReader::switchingSectionsTellsTheOneShown()
{
    // The rest needs a running X server; without the variable the row is skipped.
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_X11"))
        QSKIP("no X server: run under scripts/test, which starts one");
    QFETCH(QList<int>, keys);
    QFETCH(QStringList, told);
    if (!m_bus) {
        m_bus = std::make_unique<AccessibilityBus::Listener>(true, true);
        // If making the listener recorded a failure, the row stops here instead of going on
        // without a bus.
        if (QTest::currentTestFailed())
            return;
    }
    makeView();
    openDetail();
    KavrelHistoryDetailSheet *sheet = m_view->detailSheet();
    // Focus is only given to an active window, so the sheet must become active before the bar is
    // focused.
    QVERIFY(QTest::qWaitForWindowActive(sheet, BusyMachine::stepLimitMs));
    sheet->findChild<KavrelHistoryDetailTabBar *>()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(sheet->findChild<KavrelHistoryDetailTabBar *>()->hasFocus());
    // The keyboard coming to the bar is told as the tab shown.
    QStringList heard;
    // Drains the bus and keeps the names of focus events on page tabs; heard grows across calls,
    // so a QTRY retry still compares the whole sequence heard so far.
    const auto hear = [&] {
        for (const AccessibilityBus::Event &event : m_bus->take()) {
            if (event.type == QAccessible::Focus && event.role == QAccessible::PageTab)
                heard.append(event.name);
        }
        return heard;
    };
    QTRY_COMPARE(hear(), QStringList{QStringLiteral("Transcribe")});
    // The announcement of focus arriving at the bar is cleared, so only the keys' announcements
    // are compared.
    heard.clear();

    // Keys as a user presses them, each once the one before has switched.
    for (const int key : keys) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        // Each key waits for the switch before it, as a user would; keys pressed without the pause
        // could be merged into one switch.
        QTest::qWait(150);
    }
    // When something should be told, the wait lasts until it is; the later wait then checks that
    // nothing more arrives. For "Left at the first" only that later check runs, so any
    // announcement fails it.
    if (!told.isEmpty())
        QTRY_COMPARE(hear(), told);
    QTest::qWait(200);
    QCOMPARE(hear(), told);
    auto *bar = sheet->findChild<KavrelHistoryDetailTabBar *>();
    QVERIFY(bar->hasFocus());
    QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(bar)->focusChild();
    // The tab the bar reports as focused is also the selected one, so a reader hears the same tab
    // that is shown.
    QVERIFY(shown && shown->state().focused && shown->state().selected);
    QCOMPARE(shown->text(QAccessible::Name), told.isEmpty() ? QStringLiteral("Transcribe") : told.last());
}

void tst_KavrelHistoryScreenReader::sectionTextIsReadFromTheKeyboard_data()
{
    QTest::addColumn<MeetingSessionHistoryDetail>("detail");
    QTest::addColumn<KavrelHistoryDetailTab>("tab");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("lines");
    // One record with transcript and translation blocks, a second with plain texts, so each
    // section is read in both forms.
    MeetingSessionHistoryDetail blocks = record(QStringLiteral("m1"));
    MeetingSessionTranscriptBlock first;
    first.seq = 1;
    first.timestamp = QStringLiteral("09:00:01");
    first.speakerLabel = QStringLiteral("Ada");
    first.text = QStringLiteral("Hello there.");
    MeetingSessionTranscriptBlock second = first;
    second.seq = 2;
    second.timestamp = QStringLiteral("09:00:05");
    // Without a speaker the line begins with the timestamp alone: "09:00:05: Second turn.".
    second.speakerLabel.reset();
    second.text = QStringLiteral("Second turn.");
    blocks.transcriptJson = QList<MeetingSessionTranscriptBlock>{first, second};
    MeetingSessionTranslationBlock translated;
    translated.seq = 1;
    // The stored language "russian" is expected in the lines as "Russian", followed by the block
    // number as "#1".
    translated.language = QStringLiteral("russian");
    translated.text = QStringLiteral("Привет.");
    MeetingSessionTranslationBlock translatedToo = translated;
    translatedToo.seq = 2;
    translatedToo.text = QStringLiteral("Второй ход.");
    blocks.translationJson = QList<MeetingSessionTranslationBlock>{translated, translatedToo};
    MeetingSessionHistoryDetail plain = record(QStringLiteral("m1"), QStringLiteral("Hello there."));
    // Each newline in a plain text makes a separate line for the reader.
    plain.translationText = QStringLiteral("Первая строка\nВторая строка");
    plain.summaryText = QStringLiteral("First point.\nSecond point.");

    // A line a block: its pills, then its text.
    QTest::newRow("transcript's blocks") << blocks << KavrelHistoryDetailTab::transcribe << QStringLiteral("Transcript")
                                         << QStringList{QStringLiteral("09:00:01 · Ada: Hello there."),
                                                        QStringLiteral("09:00:05: Second turn.")};
    QTest::newRow("translation's blocks") << blocks << KavrelHistoryDetailTab::translate << QStringLiteral("Translation")
                                          << QStringList{QStringLiteral("Russian · #1: Привет."),
                                                         QStringLiteral("Russian · #2: Второй ход.")};
    QTest::newRow("translation's text") << plain << KavrelHistoryDetailTab::translate << QStringLiteral("Translation")
                                        << QStringList{QStringLiteral("Первая строка"), QStringLiteral("Вторая строка")};
    QTest::newRow("transcript's text") << plain << KavrelHistoryDetailTab::transcribe << QStringLiteral("Transcript")
                                       << QStringList{QStringLiteral("Hello there.")};
    QTest::newRow("summary") << plain << KavrelHistoryDetailTab::summary << QStringLiteral("Summary")
                             << QStringList{QStringLiteral("First point."), QStringLiteral("Second point.")};
}

// From the tab of a section, Tab passes the section's buttons and comes to its text, told as a
// focused read-only text named for the section; the arrows move its caret a line at a time, and
// Ctrl+End to its last line; Tab leaves it.
void tst_KavrelHistoryScreenReader::sectionTextIsReadFromTheKeyboard()
{
    // Like the tab switching test, this needs an X server and the shared bus listener.
    if (!qEnvironmentVariableIsSet("KAVREL_TEST_X11"))
        QSKIP("no X server: run under scripts/test, which starts one");
    QFETCH(MeetingSessionHistoryDetail, detail);
    QFETCH(KavrelHistoryDetailTab, tab);
    QFETCH(QString, name);
    QFETCH(QStringList, lines);
    if (!m_bus) {
        m_bus = std::make_unique<AccessibilityBus::Listener>(true, true);
        if (QTest::currentTestFailed())
            return;
    }
    makeView();
    openDetail(detail);
    KavrelHistoryDetailSheet *sheet = m_view->detailSheet();
    QVERIFY(QTest::qWaitForWindowActive(sheet, BusyMachine::stepLimitMs));
    // The section is chosen through the view model, and the bar's selection must follow before it
    // takes focus; the bus is then drained so only events after the first Tab count.
    m_view->viewModel()->setSelectedDetailTab(tab);
    QTRY_COMPARE(sheet->findChild<KavrelHistoryDetailTabBar *>()->selection(), tab);
    sheet->findChild<KavrelHistoryDetailTabBar *>()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(sheet->findChild<KavrelHistoryDetailTabBar *>()->hasFocus());
    QTest::qWait(50);
    m_bus->take();

    // A widget counts as the section's text when its interface is an editable text named for the
    // section.
    const auto readsAsText = [&name](QWidget *widget) {
        QAccessibleInterface *accessible = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
        return accessible && accessible->role() == QAccessible::EditableText && accessible->text(QAccessible::Name) == name;
    };
    QWidget *text = nullptr;
    // At most four Tab presses to pass the section's buttons; the failure message names the widget
    // where Tab ended up.
    for (int presses = 0; presses < 4 && !text; ++presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (readsAsText(QApplication::focusWidget()))
            text = QApplication::focusWidget();
    }
    QVERIFY2(text, qPrintable(QStringLiteral("Tab ends on %1").arg(QApplication::focusWidget()->metaObject()->className())));
    // The events told so far (a check inside QTRY_VERIFY runs more than once).
    QList<AccessibilityBus::Event> heard;
    // Adds whatever the bus has to heard and looks for a match; a null name matches any name.
    const auto told = [&heard, this](QAccessible::Event type, QAccessible::Role role, const QString &name) {
        heard += m_bus->take();
        return std::ranges::any_of(heard, [&](const AccessibilityBus::Event &event) {
            return event.type == type && event.role == role && (name.isNull() || event.name == name);
        });
    };
    QTRY_VERIFY(told(QAccessible::Focus, QAccessible::EditableText, name));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(text);
    QVERIFY(accessible->state().focused && accessible->state().readOnly);
    QAccessibleTextInterface *read = accessible->textInterface();
    // The whole text is the expected lines joined by newlines, so every line is checked once, in
    // order.
    QCOMPARE(read->text(0, read->characterCount()), lines.join(QLatin1Char('\n')));
    // Gives the line holding the caret, without its surrounding white space.
    const auto lineAtCaret = [read] {
        int start = 0;
        int end = 0;
        return read->textAtOffset(read->cursorPosition(), QAccessible::LineBoundary, &start, &end).trimmed();
    };
    QCOMPARE(lineAtCaret(), lines.first());

    // Down to each line, each move told; Up back; Ctrl+End to the last line, not past it.
    for (int line = 1; line < lines.size(); ++line) {
        // Cleared before each move, so the caret event found belongs to this key press and not to
        // an earlier one.
        heard.clear();
        QTest::keyClick(text, Qt::Key_Down);
        QCOMPARE(lineAtCaret(), lines.at(line));
        QVERIFY(told(QAccessible::TextCaretMoved, QAccessible::EditableText, name));
    }
    QTest::keyClick(text, Qt::Key_Up);
    // With a single line there is nothing above, so Up stays on it.
    QCOMPARE(lineAtCaret(), lines.size() > 1 ? lines.at(lines.size() - 2) : lines.first());
    QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
    // Ctrl+End puts the caret at the very end of the text, on the last line and not past it.
    QCOMPARE(read->cursorPosition(), read->characterCount());
    QCOMPARE(lineAtCaret(), lines.last());
    QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(read->cursorPosition(), 0);

    // Tab must take the focus out of the text rather than be typed into it.
    QTest::keyClick(text, Qt::Key_Tab);
    QVERIFY(!text->hasFocus());
}

// Started with the same environment variable the X11-only tests check before they run.
KAVREL_X11_TEST_MAIN(tst_KavrelHistoryScreenReader, "KAVREL_TEST_X11")
#include "tst_KavrelHistoryScreenReader.moc"

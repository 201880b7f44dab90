// Handlers of the application's own signals against receivers being destroyed: a widget deleted
// while a control inside it holds the keyboard hands the keyboard back on the way out, and the
// application says so to every listener, the half-destroyed receiver among them.

#include "kit/widgets/KavrelApplicationSignal.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

class tst_KavrelApplicationSignal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void receiverGoingWithTheKeyboardHearsNothing_data();
    void receiverGoingWithTheKeyboardHearsNothing();
};

void tst_KavrelApplicationSignal::receiverGoingWithTheKeyboardHearsNothing_data()
{
    QTest::addColumn<bool>("receiverIsTheWindow");
    QTest::newRow("the window") << true;
    QTest::newRow("a scroll area in the window") << false;
}

void tst_KavrelApplicationSignal::receiverGoingWithTheKeyboardHearsNothing()
{
    QFETCH(bool, receiverIsTheWindow);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *outside = new QPushButton(QStringLiteral("outside"), &window);
    auto *area = new QScrollArea(receiverIsTheWindow ? nullptr : &window);
    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    auto *first = new QPushButton(QStringLiteral("first"), content);
    auto *holder = new QPushButton(QStringLiteral("holder"), content);
    contentLayout->addWidget(first);
    contentLayout->addWidget(holder);
    area->setWidget(content);
    layout->addWidget(outside);
    if (!receiverIsTheWindow)
        layout->addWidget(area);
    QWidget *shown = receiverIsTheWindow ? static_cast<QWidget *>(area) : &window;

    // The handler works on the scroll area as a scroll area, as the program's do.
    int heard = 0;
    int heardFromItsContent = 0;
    KavrelApplicationSignal::connect(qApp, &QApplication::focusChanged, area, [area, &heard, &heardFromItsContent](QWidget *, QWidget *now) {
        ++heard;
        if (now && area->widget()->isAncestorOf(now))
            ++heardFromItsContent;
    });
    shown->show();
    QVERIFY(QTest::qWaitForWindowActive(shown, BusyMachine::stepLimitMs));
    first->setFocus(Qt::TabFocusReason);
    holder->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), holder);
    QCOMPARE(heardFromItsContent, 2);

    heard = 0;
    int focusChanges = 0;
    const auto counting = connect(qApp, &QApplication::focusChanged, this, [&focusChanges] { ++focusChanges; });
    delete area;
    disconnect(counting);
    // The keyboard did move while the area went (else this shows nothing), and its handler heard
    // none of it: under the test build's sanitizers a handler that ran would stop the test.
    QVERIFY(focusChanges > 0);
    QCOMPARE(heard, 0);
}

QTEST_MAIN(tst_KavrelApplicationSignal)
#include "tst_KavrelApplicationSignal.moc"

/*
 * Checks the kit's switch, icon button, link, capsule button and segmented picker in two ways: by
 * rendering them into images and reading single pixels, and by driving them with keys, mouse
 * clicks and accessibility actions while spying on their signals. Most tests are data-driven. Each
 * _data function adds named rows, and its partner reads them back with QFETCH, so a row's name
 * describes its case. Pixel checks go through rendered(), which paints a widget and its children
 * onto a transparent image, and near(), which allows a few units of rounding in each channel.
 * Opaque red and blue colours and a square symbol painter make every expected pixel a plain,
 * predictable colour.
 */
#include "kit/widgets/KavrelCapsuleButton.h"
#include "kit/widgets/KavrelFocusRing.h"
#include "kit/widgets/KavrelIconButton.h"
#include "kit/widgets/KavrelLinkButton.h"
#include "kit/widgets/KavrelSegmentedPicker.h"
#include "kit/widgets/KavrelSwitch.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// Opaque red and blue, given as RGBA components from 0 to 1, are the two colours that the pixel
// expectations below are built from.
constexpr KavrelDynamicColor red = kavrelFixed({1, 0, 0, 1});
constexpr KavrelDynamicColor blue = kavrelFixed({0, 0, 1, 1});

// A symbol drawn as a filled square, so a test can find where and in what colour it went.
void squareSymbol(QPainter &painter, const QRectF &rect, const QString &, const QColor &color)
{
    // The symbol name is ignored, so any name draws the same filled square.
    painter.fillRect(rect, color);
}

// Paints the widget at its current size onto an image cleared to transparent first. Any pixel the
// widget leaves untouched therefore reads as alpha 0 rather than leftover memory.
QImage rendered(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Compares all four channels, alpha included, within the tolerance each; for example, an expected
// alpha of 128 accepts 125 to 131 at the default of 3.
bool near(const QColor &actual, const QColor &expected, int tolerance = 3)
{
    return std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance && std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

// The off track is opaque red and the on track blue. Passing 0 slide milliseconds draws the new
// state at once. The disabled opacity of 0.5 is what turns the disabled row's red into alpha 128
// (255 × 0.5, rounded).
KavrelSwitch::Look plainSwitch(int slideMilliseconds)
{
    KavrelSwitch::Look look;
    look.offTrack = red;
    look.offOpacity = 1;
    look.onTrack = blue;
    look.slideMilliseconds = slideMilliseconds;
    look.disabledOpacity = 0.5;
    return look;
}

// A red rectangle filling the button, its content in blue.
KavrelCapsuleButton::Look solidLook()
{
    KavrelCapsuleButton::Look look;
    look.fill = red;
    look.fillOpacity = 1;
    look.strokeOpacity = 0;
    look.foreground = blue;
    // With no corner radius and no inset, the red fill is expected to reach the widget's edges,
    // which the edge pixels in capsuleLooksPaint rely on.
    look.cornerRadius = 0;
    look.inset = 0;
    return look;
}

} // namespace

class tst_KitControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void switchKnobSitsOnItsSide_data();
    void switchKnobSitsOnItsSide();
    void slidingSwitchEndsOnTheNewSide();
    void switchKeysAndClicksToggleIt();
    void iconButtonStates_data();
    void iconButtonStates();
    void linkUnderlinesOnlyWhenFocused();
    void capsuleFaceAloneTakesClicks_data();
    void capsuleFaceAloneTakesClicks();
    void busyCapsuleTakesNoPress_data();
    void busyCapsuleTakesNoPress();
    void capsuleLooksPaint_data();
    void capsuleLooksPaint();
    void shrinkingCapsuleCutsItsText();
    void pickerFollowsKeysAndScreenReader_data();
    void pickerFollowsKeysAndScreenReader();
};

// Pixel (12, 12) stands for the leading side and (28, 12) for the trailing side; whichever side
// the knob is not on shows the track colour for that state.
void tst_KitControls::switchKnobSitsOnItsSide_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("leading");   // the knob's place when off
    QTest::addColumn<QColor>("trailing");  // its place when on
    // Off, the white knob sits at the leading pixel and the red off track shows at the trailing
    // one; on reverses this over the blue track.
    QTest::newRow("off") << false << true << QColor(Qt::white) << QColor(255, 0, 0);
    QTest::newRow("on") << true << true << QColor(0, 0, 255) << QColor(Qt::white);
    // Disabled, the whole switch fades; the knob over its shadow is no longer plain white.
    QTest::newRow("off, disabled") << false << false << QColor() << QColor(255, 0, 0, 128);
}

void tst_KitControls::switchKnobSitsOnItsSide()
{
    QFETCH(bool, checked);
    QFETCH(bool, enabled);
    QFETCH(QColor, leading);
    QFETCH(QColor, trailing);
    // A slide of 0 milliseconds means the knob is already in place when rendered straight after
    // setChecked, with no event loop needed.
    KavrelSwitch control(plainSwitch(0));
    control.setChecked(checked);
    control.setEnabled(enabled);
    const QImage image = rendered(control);
    // An invalid leading colour skips that check, as the disabled row does for the faded knob over
    // its shadow.
    if (leading.isValid())
        QVERIFY2(near(image.pixelColor(12, 12), leading), qPrintable(image.pixelColor(12, 12).name(QColor::HexArgb)));
    QVERIFY2(near(image.pixelColor(28, 12), trailing), qPrintable(image.pixelColor(28, 12).name(QColor::HexArgb)));
}

void tst_KitControls::slidingSwitchEndsOnTheNewSide()
{
    // A 40 ms slide needs a shown window and a running event loop, so the check polls rendered
    // pixels until they settle instead of reading them once.
    KavrelSwitch control(plainSwitch(40));
    control.show();
    QVERIFY(QTest::qWaitForWindowExposed(&control, BusyMachine::stepLimitMs));
    control.toggle();
    // Renders afresh on every poll and passes only once both sample pixels match, so a knob still
    // mid-slide fails and is retried until the time limit.
    const auto settles = [&control](QColor leading, QColor trailing) {
        return QTest::qWaitFor([&] {
            const QImage image = rendered(control);
            return near(image.pixelColor(12, 12), leading) && near(image.pixelColor(28, 12), trailing);
        }, BusyMachine::stepLimitMs);
    };
    QVERIFY(settles(QColor(0, 0, 255), Qt::white));
    // Toggling back must return the knob to the leading side over the red track.
    control.toggle();
    QVERIFY(settles(Qt::white, QColor(255, 0, 0)));
}

void tst_KitControls::switchKeysAndClicksToggleIt()
{
    KavrelSwitch control(plainSwitch(0));
    control.show();
    QVERIFY(QTest::qWaitForWindowExposed(&control, BusyMachine::stepLimitMs));
    // Keyboard focus is needed for the Space key click to reach the switch.
    control.setFocus();
    QSignalSpy toggled(&control, &QAbstractButton::toggled);
    QTest::keyClick(&control, Qt::Key_Space);
    QVERIFY(control.isChecked());
    QTest::mouseClick(&control, Qt::LeftButton);
    QVERIFY(!control.isChecked());
    // Each input emits toggled once; a count of 2 rules out either input being handled twice.
    QCOMPARE(toggled.count(), 2);
}

void tst_KitControls::iconButtonStates_data()
{
    // The plate is read at (5, 12), inside the 24-point button but off the 8-point symbol, and the
    // symbol is read at the centre (12, 12).
    QTest::addColumn<QString>("state");
    QTest::addColumn<QColor>("plate");   // a corner inside the button, off the symbol
    QTest::addColumn<QColor>("symbol");  // the middle
    QTest::newRow("at rest") << QStringLiteral("rest") << QColor(0, 0, 0, 0) << QColor(255, 0, 0);
    // Hover shows the red plate at the look's 0.2 opacity, giving 255 × 0.2 = 51 alpha; pressed
    // uses 0.4, giving 102.
    QTest::newRow("under the pointer") << QStringLiteral("hover") << QColor(255, 0, 0, 51) << QColor(255, 0, 0);
    QTest::newRow("pressed") << QStringLiteral("down") << QColor(255, 0, 0, 102) << QColor(255, 0, 0);
    // Disabled shows no plate and fades the symbol itself by the disabledOpacity of 0.4, again
    // alpha 102.
    QTest::newRow("disabled") << QStringLiteral("disabled") << QColor(0, 0, 0, 0) << QColor(255, 0, 0, 102);
    // setSymbolColor replaces the look's red for the symbol only; the plate stays clear.
    QTest::newRow("caller's colour") << QStringLiteral("colour") << QColor(0, 0, 0, 0) << QColor(0, 0, 255);
}

void tst_KitControls::iconButtonStates()
{
    QFETCH(QString, state);
    QFETCH(QColor, plate);
    QFETCH(QColor, symbol);
    KavrelIconButton::Look look;
    look.color = red;
    look.symbolSize = 8;
    look.paintSymbol = squareSymbol;
    look.hoverPlateOpacity = 0.2;
    look.pressedPlateOpacity = 0.4;
    look.disabledOpacity = 0.4;
    KavrelIconButton button(look);
    button.setSymbol(QStringLiteral("xmark"));
    button.setFixedSize(24, 24);
    // The fixed size must also be what sizeHint reports.
    QCOMPARE(button.sizeHint(), QSize(24, 24));
    if (state == QLatin1String("hover")) {
        // A synthetic enter event at (4, 4) puts the button in its hover state without moving the
        // real pointer.
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
        QApplication::sendEvent(&button, &enter);
    } else if (state == QLatin1String("down")) {
        // setDown shows the pressed state without a mouse press, so no click happens while
        // rendering.
        button.setDown(true);
    } else if (state == QLatin1String("disabled")) {
        button.setEnabled(false);
    } else if (state == QLatin1String("colour")) {
        button.setSymbolColor(QColor(0, 0, 255));
    }
    const QImage image = rendered(button);
    QVERIFY2(near(image.pixelColor(5, 12), plate), qPrintable(image.pixelColor(5, 12).name(QColor::HexArgb)));
    QVERIFY2(near(image.pixelColor(12, 12), symbol), qPrintable(image.pixelColor(12, 12).name(QColor::HexArgb)));
}

void tst_KitControls::linkUnderlinesOnlyWhenFocused()
{
    QWidget window;
    auto *link = new KavrelLinkButton(QStringLiteral("Resend"), &window);
    link->resize(link->sizeHint());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window, BusyMachine::stepLimitMs));
    // Wherever the pointer is, this test wants it off the link; a shown window gives its only
    // control the focus, which the test takes back first.
    link->setAttribute(Qt::WA_UnderMouse, false);
    link->clearFocus();
    QVERIFY(!link->hasFocus());
    // Counts pixels with any alpha at all, so the test needs no knowledge of the link's colour; an
    // underline can only add pixels.
    const auto paintedPixels = [link] {
        const QImage image = rendered(*link);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
        return count;
    };
    const int plain = paintedPixels();
    // The text must paint something while unfocused, or the comparison below would prove nothing.
    QVERIFY(plain > 0);
    link->setFocus();
    QVERIFY(link->hasFocus());
    // Gaining focus must add painted pixels, which is the underline appearing.
    QVERIFY(paintedPixels() > plain);
}

void tst_KitControls::capsuleFaceAloneTakesClicks_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("clicks");
    // Height 40 with margins 10, 10, 10, 20 gives a face from (10, 10) to (110, 50) in the 120 ×
    // 70 widget; the margin around it is glow that takes no clicks.
    QTest::newRow("middle of the face") << QPoint(60, 30) << 1;
    // (12, 12) lies inside the face's bounding box even where a rounded corner would leave it
    // bare, and it still counts as a click.
    QTest::newRow("face's corner box") << QPoint(12, 12) << 1;
    QTest::newRow("glow below the face") << QPoint(60, 56) << 0;
    QTest::newRow("glow beside the face") << QPoint(4, 30) << 0;
}

void tst_KitControls::capsuleFaceAloneTakesClicks()
{
    QFETCH(QPoint, point);
    QFETCH(int, clicks);
    KavrelCapsuleButton::Look look;
    look.height = 40;
    look.margins = QMarginsF(10, 10, 10, 20);
    KavrelCapsuleButton button;
    button.setLook(look);
    button.setText(QStringLiteral("Open"));
    button.resize(120, 70);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button, BusyMachine::stepLimitMs));
    // The size hint adds the vertical margins to the face height: 10 + 40 + 20 = 70.
    QCOMPARE(button.sizeHint().height(), 70);
    QSignalSpy spy(&button, &QAbstractButton::clicked);
    // The click lands at the row's point in widget coordinates.
    QTest::mouseClick(&button, Qt::LeftButton, {}, point);
    QCOMPARE(spy.count(), clicks);
}

void tst_KitControls::busyCapsuleTakesNoPress_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Space") << "space";
    QTest::newRow("Return") << "return";
    QTest::newRow("mouse") << "mouse";
    // Space goes down while the button is idle and comes up after it has turned busy, which must
    // not complete a click either.
    QTest::newRow("Space begun before") << "spaceBefore";
}

void tst_KitControls::busyCapsuleTakesNoPress()
{
    QFETCH(QString, how);
    KavrelCapsuleButton button;
    button.setText(QStringLiteral("Summarize"));
    button.resize(button.sizeHint());
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    if (how == QLatin1String("spaceBefore"))
        QTest::keyPress(&button, Qt::Key_Space);
    // Busy is set after the spy exists and, for the spaceBefore row, after the key went down.
    button.setBusy(true);
    if (how == QLatin1String("space"))
        QTest::keyClick(&button, Qt::Key_Space);
    else if (how == QLatin1String("return"))
        QTest::keyClick(&button, Qt::Key_Return);
    else if (how == QLatin1String("mouse"))
        QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, button.rect().center());
    else
        QTest::keyRelease(&button, Qt::Key_Space);
    QCOMPARE(clicks.count(), 0);
    // Once busy ends, a single Space click counts again, so the button still answers input.
    button.setBusy(false);
    QTest::keyClick(&button, Qt::Key_Space);
    QCOMPARE(clicks.count(), 1);
}

void tst_KitControls::capsuleLooksPaint_data()
{
    QTest::addColumn<QString>("look");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QColor>("expected");
    // The face is 120 wide and 40 tall over a 10-point bottom margin, so (1, 20) and (118, 20) sit
    // at the fill's left and right ends.
    QTest::newRow("gradient across starts in the fill") << QStringLiteral("across") << QPoint(1, 20) << QColor(255, 0, 0);
    QTest::newRow("gradient across ends in its end") << QStringLiteral("across") << QPoint(118, 20) << QColor(0, 0, 255);
    // (60, 44) lies in the 10-point margin below the face, where only a shadow can paint.
    QTest::newRow("shadow shows in the margin") << QStringLiteral("shadow") << QPoint(60, 44) << QColor();
    QTest::newRow("no shadow, empty margin") << QStringLiteral("plain") << QPoint(60, 44) << QColor(0, 0, 0, 0);
    // With 10 points of padding, a leading 10-point square symbol covers x 10 to 20, so (11, 20)
    // reads blue; centred content leaves the same pixel on the red fill.
    QTest::newRow("leading content starts at the padding") << QStringLiteral("leading") << QPoint(11, 20) << QColor(0, 0, 255);
    QTest::newRow("centred content leaves the padding") << QStringLiteral("plain") << QPoint(11, 20) << QColor(255, 0, 0);
    // The invalid colour in this row is replaced in the test body by the focus ring colour derived
    // from the palette and the red fill.
    QTest::newRow("ring from the keyboard") << QStringLiteral("ring") << QPoint(60, 1) << QColor();
    // The expected 191 is 255 less the pressedShade of 64 set for this row.
    QTest::newRow("pressed darkens by its shade") << QStringLiteral("pressed") << QPoint(60, 5) << QColor(191, 0, 0);
}

void tst_KitControls::capsuleLooksPaint()
{
    QFETCH(QString, look);
    QFETCH(QPoint, pixel);
    QFETCH(QColor, expected);
    KavrelCapsuleButton::Look style = solidLook();
    style.height = 40;
    style.margins = QMarginsF(0, 0, 0, 10);
    style.horizontalPadding = 10;
    style.symbolSize = 10;
    style.paintSymbol = squareSymbol;
    if (look == QLatin1String("across")) {
        style.fillEnd = blue;
        style.gradientAcross = true;
    } else if (look == QLatin1String("shadow")) {
        // A blur of 4 shifted down by 4 reaches into the 10-point bottom margin that the shadow
        // row samples.
        style.shadow = KavrelCapsuleButton::Shadow{.opacity = 0.5, .blurRadius = 4, .offset = QPointF(0, 4)};
    } else if (look == QLatin1String("leading")) {
        style.alignsLeading = true;
    } else if (look == QLatin1String("pressed")) {
        style.darkensWhenPressed = true;
        style.pressedShade = 64;
    }
    QWidget window;
    auto *button = new KavrelCapsuleButton(&window);
    button->setLook(style);
    button->setSymbol(QStringLiteral("mic"));
    button->setFixedContentSize(QSize(120, 50));
    button->resize(120, 50);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window, BusyMachine::stepLimitMs));
    if (look == QLatin1String("ring")) {
        button->setFocus();
        // Marks the window's focus change as coming from the keyboard, which the ring row depends
        // on. It is set after setFocus and before rendering.
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        expected = KavrelFocusRing::color(button->palette(), QColor(255, 0, 0));
    }
    if (look == QLatin1String("pressed"))
        button->setDown(true);
    const QColor actual = rendered(*button).pixelColor(pixel);
    // An invalid expectation asks only that something was painted there.
    const bool matches = expected.isValid() ? near(actual, expected, 6) : actual.alpha() > 0;
    QVERIFY2(matches, qPrintable(actual.name(QColor::HexArgb)));
}

void tst_KitControls::shrinkingCapsuleCutsItsText()
{
    KavrelCapsuleButton::Look look = solidLook();
    look.horizontalPadding = 20;
    KavrelCapsuleButton button;
    button.setLook(look);
    button.setText(QStringLiteral("A title far longer than the button that shows it"));
    // Under the default size policy, the minimum width equals the preferred width, so the whole
    // title fits.
    QCOMPARE(button.minimumSizeHint().width(), button.sizeHint().width());
    button.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Once the button may expand horizontally, it reports a negative minimum width, meaning no
    // minimum, so a layout may shrink it below its text.
    QVERIFY(button.minimumSizeHint().width() < 0);
    // At 120 wide with 20 points of padding, the text may only occupy x 20 to 100.
    button.resize(120, button.sizeHint().height());
    const QImage image = rendered(button);
    // The padding on either side stays clear of the text.
    for (int y = 0; y < image.height(); ++y) {
        // Columns 2 and 17 lie in the left padding, and 102 and 117 in the right. The tolerance of
        // 8 covers antialiasing next to the text's cut edge.
        for (const int x : {2, 17, 102, 117})
            QVERIFY2(near(image.pixelColor(x, y), QColor(255, 0, 0), 8), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }
}

void tst_KitControls::pickerFollowsKeysAndScreenReader_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("input"); // a key, "segment N" (its tab's press) or "press" (the picker's)
    QTest::addColumn<QString>("picked"); // empty: nothing reported
    // Right and Left stop at the ends without reporting anything, while Space and Return advance
    // and wrap from c back to a.
    QTest::newRow("right") << "a" << "Right" << "b";
    QTest::newRow("right at the end") << "c" << "Right" << "";
    QTest::newRow("left") << "b" << "Left" << "a";
    QTest::newRow("left at the start") << "a" << "Left" << "";
    QTest::newRow("space goes round") << "c" << "Space" << "a";
    QTest::newRow("return") << "a" << "Return" << "b";
    // A start value that matches no segment moves Right to the first segment.
    QTest::newRow("right from no match") << "x" << "Right" << "a";
    // Segment indices are zero-based, so segment 2 picks c.
    QTest::newRow("a segment's tab") << "a" << "segment 2" << "c";
    // The picker's own press action advances like Return, from b to c.
    QTest::newRow("the picker's press") << "b" << "press" << "c";
}

void tst_KitControls::pickerFollowsKeysAndScreenReader()
{
    QFETCH(QString, start);
    QFETCH(QString, input);
    QFETCH(QString, picked);
    KavrelSegmentedPicker picker({{"a", "circle", "Alpha"}, {"b", "circle", "Beta"}, {"c", "circle", "Gamma"}});
    picker.setAccessibleName(QStringLiteral("Layout"));
    picker.resize(picker.sizeHint());
    // setValue is not user input; the spy is created later, so it counts only the row's input.
    picker.setValue(start);
    // Strong focus lets both tabbing and clicking give the picker key focus.
    QCOMPARE(picker.focusPolicy(), Qt::StrongFocus);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&picker);
    QVERIFY(accessible);
    // The picker presents itself as a tab list with one child per segment, child 1 being Beta.
    QCOMPARE(accessible->role(), QAccessible::PageTabList);
    QCOMPARE(accessible->childCount(), 3);
    QCOMPARE(accessible->child(1)->text(QAccessible::Name), QStringLiteral("Beta"));
    // Only the child of the selected segment reports itself as selected.
    QCOMPARE(accessible->child(1)->state().selected, start == QLatin1String("b"));

    QSignalSpy reports(&picker, &KavrelSegmentedPicker::picked);
    // mid(8) drops the "segment " prefix, leaving the index.
    if (input.startsWith(QLatin1String("segment ")))
        accessible->child(input.mid(8).toInt())->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    else if (input == QLatin1String("press"))
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    else
        QTest::keyClick(&picker, input == QLatin1String("Right") ? Qt::Key_Right
                                 : input == QLatin1String("Left") ? Qt::Key_Left
                                 : input == QLatin1String("Space") ? Qt::Key_Space
                                                                   : Qt::Key_Return);
    // An empty picked column means no picked signal and an unchanged value.
    QCOMPARE(reports.size(), picked.isEmpty() ? 0 : 1);
    QCOMPARE(picker.value(), picked.isEmpty() ? start : picked);
    // The signal's first argument carries the new value as a string.
    if (!picked.isEmpty())
        QCOMPARE(reports.constFirst().constFirst().toString(), picked);
}

QTEST_MAIN(tst_KitControls)
#include "tst_KitControls.moc"

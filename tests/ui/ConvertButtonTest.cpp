/*
 * Exercises one button on its own, without a model: its label for a file count, its keyboard
 * shortcut, and its look while idle, busy and disabled. Labels are read straight after the count
 * is set. The shortcut tests send keys to a neighbouring text field and count the clicked signals,
 * so they need an active window first. The look is judged by comparing one pixel with the action
 * colour.
 */
#include "ui/ConvertButton.h"

#include "ui/ColorScheme.h"
#include "ui/Spinner.h"
#include "WidgetPicture.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace sorvane;

namespace {

// The button in a window of its own, with a text field that has the focus, as the options card's fields do.
struct ButtonWindow {
    ButtonWindow()
    {
        // Both widgets exist by now, as member initializers run before this body. Adding them to
        // the layout makes them children of window, which then deletes them.
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(button);
        window.show();
        window.activateWindow();
        field->setFocus();
    }
    QWidget window;
    QLineEdit* field = new QLineEdit;
    ConvertButton* button = new ConvertButton;
};

} // namespace

TEST(ConvertButtonTest, NamesOneFileOrSeveral)
{
    ConvertButton button;
    // Only a count of exactly 1 takes the singular; 0 reads like 2 or 100.
    const std::pair<qsizetype, const char*> rows[] = {
        {0, "Convert Files"}, {1, "Convert File"}, {2, "Convert Files"}, {100, "Convert Files"}};
    for (const auto& [count, text] : rows) {
        button.setFileCount(count);
        EXPECT_EQ(button.text(), QString::fromLatin1(text)) << count;
    }
}

TEST(ConvertButtonTest, CtrlReturnAndCtrlEnterPressItOnlyWhileEnabled)
{
    ButtonWindow fixture;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fixture.window));
    QSignalSpy clicks(fixture.button, &QAbstractButton::clicked);
    QTest::keyClick(fixture.field, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks.count() == 1; }, 1000));
    // The keypad's Enter is another key code than Return and carries a modifier of its own, so it
    // needs its own press.
    QTest::keyClick(fixture.field, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks.count() == 2; }, 1000));

    fixture.button->setEnabled(false);
    QTest::keyClick(fixture.field, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(fixture.field, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    // A click that must not come cannot be waited for, so a wrong one gets 300 ms to arrive; the
    // count stays at the 2 from before.
    QTest::qWait(300);
    EXPECT_EQ(clicks.count(), 2);
    // Return alone in a field does nothing.
    fixture.button->setEnabled(true);
    QTest::keyClick(fixture.field, Qt::Key_Return);
    QTest::qWait(300);
    EXPECT_EQ(clicks.count(), 2);
}

TEST(ConvertButtonTest, CtrlReturnStillPressesItAfterItsLabelChanged)
{
    ButtonWindow fixture;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fixture.window));
    QSignalSpy clicks(fixture.button, &QAbstractButton::clicked);
    // The counts 1, 2, 1 change the label to the plural and back. QAbstractButton::setText
    // replaces the button's shortcut with the one in the new text, so a shortcut set only once on
    // the button would be lost here.
    for (const qsizetype count : {1, 2, 1}) {
        fixture.button->setFileCount(count);
        const qsizetype before = clicks.count();
        QTest::keyClick(fixture.field, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return clicks.count() == before + 1; }, 1000)) << count;
    }
}

TEST(ConvertButtonTest, ShowsASpinnerWhileBusyAndTheSameTintInBothSchemes)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        ConvertButton button;
        button.setPalette(palette(scheme));
        button.setFileCount(1);
        button.resize(button.sizeHint());
        // isVisible() is true only inside a shown window, so without this the spinner check below
        // would fail even for a busy button.
        button.show();
        const QImage idle = test::pictureOf(button);
        EXPECT_LE(test::colorDistance(idle.pixel(4, button.height() / 2), actionColor()), 1);

        const int idleWidth = button.sizeHint().width();
        auto* spinner = button.findChild<Spinner*>();
        ASSERT_NE(spinner, nullptr);
        EXPECT_FALSE(spinner->isVisible());
        button.setBusy(true);
        button.setEnabled(false);
        EXPECT_TRUE(spinner->isVisible());
        EXPECT_TRUE(spinner->isSpinning());
        EXPECT_GT(button.sizeHint().width(), idleWidth);
        // No layout manages this button, so it must be given the wider size by hand before its
        // picture is taken.
        button.resize(button.sizeHint());
        // Disabled, busy or for want of a common format, it fades; enabled again it has its full tint.
        EXPECT_GT(test::colorDistance(test::pictureOf(button).pixel(4, button.height() / 2), actionColor()), 20);
        button.setBusy(false);
        EXPECT_FALSE(spinner->isVisible());
        button.setEnabled(true);
        EXPECT_LE(test::colorDistance(test::pictureOf(button).pixel(4, button.height() / 2), actionColor()), 1);
    }
}

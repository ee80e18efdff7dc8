/*
 * Checks that ChoicePicker, a combo box whose rows carry number tags, reports a choice only when
 * the user makes one. Code fills it with setRows() and selects with showTag(), both silently; a
 * user's pick arrives through activated() and leaves as tagChosen() with the row's tag.
 */
#include "ui/ChoicePicker.h"

#include <QSignalSpy>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace sorvane;

TEST(ChoicePickerTest, FillingAndShowingNeverEmitsAChoice)
{
    ChoicePicker picker(QStringLiteral("Sample rate"));
    QSignalSpy chosen(&picker, &ChoicePicker::tagChosen);
    // The inherited signal is watched as well, since a listener on the plain combo box must not
    // take a refill for a choice either.
    QSignalSpy indexes(&picker, &QComboBox::currentIndexChanged);
    picker.setRows({{QStringLiteral("Keep source rate"), 0}, {QStringLiteral("44.1 kHz"), 44100}});
    picker.showTag(44100);
    EXPECT_EQ(picker.currentIndex(), 1);
    picker.setRows({{QStringLiteral("Keep source rate"), 0}, {QStringLiteral("44.1 kHz"), 44100},
        {QStringLiteral("48 kHz"), 48000}});
    // The shown value survives a refill.
    EXPECT_EQ(picker.currentTag(), 44100);
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(indexes.count(), 0);
    EXPECT_EQ(picker.accessibleName(), QStringLiteral("Sample rate"));
}

TEST(ChoicePickerTest, AValueThatIsNoRowSelectsNothing)
{
    ChoicePicker picker(QStringLiteral("Audio bit rate"));
    picker.setRows({{QStringLiteral("128 kbps"), 128000}, {QStringLiteral("192 kbps"), 192000}});
    picker.showTag(192000);
    // Row 1 is selected at this point, so an unknown tag has to clear the selection rather than
    // leave the old value showing.
    picker.showTag(100000);
    EXPECT_EQ(picker.currentIndex(), -1);
    EXPECT_EQ(picker.currentTag(), std::nullopt);
    picker.showTag(std::nullopt);
    EXPECT_EQ(picker.currentIndex(), -1);
}

TEST(ChoicePickerTest, AUserPickNamesItsRowsTag)
{
    ChoicePicker picker(QStringLiteral("Channels"));
    picker.setRows({{QStringLiteral("Keep source channels"), 0}, {QStringLiteral("Mono"), 1},
        {QStringLiteral("Stereo"), 2}});
    QSignalSpy chosen(&picker, &ChoicePicker::tagChosen);
    // QComboBox sends activated() only for a user's pick, even of the row already current, so
    // emitting it stands in for a click on the third row.
    Q_EMIT picker.activated(2);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].value<std::int64_t>(), 2);
    EXPECT_EQ(picker.titles(), (QStringList{"Keep source channels", "Mono", "Stereo"}));
}

TEST(ChoicePickerTest, AWheelOverTheClosedListLeavesTheChoiceAndScrollsOn)
{
    ChoicePicker picker(QStringLiteral("Output format"));
    picker.setRows({{QStringLiteral("JPEG  .jpg"), 0}, {QStringLiteral("PNG  .png"), 1}});
    picker.showTag(0);
    QSignalSpy chosen(&picker, &ChoicePicker::tagChosen);
    // Both directions are tried. From row 0 a plain combo box would step to row 1 on a delta of
    // -120.
    for (const int delta : {-120, 120, -120}) {
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        // Accepted beforehand, so that finding it ignored afterwards shows the picker turned it
        // down.
        wheel.accept();
        QCoreApplication::sendEvent(&picker, &wheel);
        // Not taken, so the scroll area around the card gets it.
        EXPECT_FALSE(wheel.isAccepted()) << delta;
    }
    EXPECT_EQ(picker.currentIndex(), 0);
    EXPECT_EQ(chosen.count(), 0);
}

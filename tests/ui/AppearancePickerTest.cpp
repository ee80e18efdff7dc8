/*
 * Drives an AppearancePicker against a real AppAppearance and checks that button, menu and stored
 * setting agree. A choice may enter through setSelection(), the picker's own menu or another menu
 * made by the same AppAppearance, and the picker's label must follow each time. Icons are compared
 * as pixels with a symbol drawn in the expected ink, so the tests set the palette explicitly
 * first.
 */
#include "ui/AppearancePicker.h"

#include "ui/AppAppearance.h"
#include "ui/ColorScheme.h"
#include "ui/Symbol.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sorvane;

namespace {

// Gives each test its own settings file, so a stored choice can't carry over to the next. Declare
// it before any picker that uses it: locals are destroyed in reverse order, and the picker holds
// on to this appearance.
struct Picker {
    Picker()
        : settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
    {
    }

    ~Picker()
    {
        // The tests' look changes are queued; let them run before the next test looks.
        QCoreApplication::sendPostedEvents();
    }

    // The order of these members matters: settings needs the folder's path and appearance needs
    // settings. The destructor's body runs before any of them goes, so queued changes still find
    // appearance alive.
    QTemporaryDir folder;
    QSettings settings;
    AppAppearance appearance{settings};
};

QImage pixmapOf(const QIcon& icon)
{
    // One fixed size and one pixel format on both sides, so that unequal images mean a different
    // symbol or colour.
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage symbolPicture(Symbol symbol, const QColor& color)
{
    return pixmapOf(symbolIcon(symbol, color));
}

} // namespace

TEST(AppearancePickerTest, ShowsTheCurrentChoiceAndFollowsEveryChange)
{
    Picker fixture;
    AppearancePicker picker(fixture.appearance);
    picker.setPalette(palette(ColorScheme::light));
    const QColor ink = palette(ColorScheme::light).color(QPalette::ButtonText);
    EXPECT_EQ(picker.text(), QStringLiteral("Follow System"));
    EXPECT_EQ(pixmapOf(picker.icon()), symbolPicture(Symbol::circleLeftHalfFilled, ink));
    EXPECT_EQ(picker.accessibleName(), QStringLiteral("Appearance"));
    EXPECT_EQ(picker.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // A menu button: a click opens its menu at once.
    EXPECT_EQ(picker.menu(), &picker.pickerMenu());

    // Written elsewhere (the application menu, for one): the label follows.
    fixture.appearance.setSelection(AppAppearanceMode::light);
    EXPECT_EQ(picker.text(), QStringLiteral("Light"));
    EXPECT_EQ(pixmapOf(picker.icon()), symbolPicture(Symbol::sunMax, ink));

    // Picked in its own menu: stored, and the label follows.
    QAction* dark = picker.pickerMenu().actions().at(2);
    // Triggering the action takes the same path as a user's click. The entries run system, light,
    // dark, so index 2 is dark.
    dark->trigger();
    EXPECT_EQ(picker.text(), QStringLiteral("Dark"));
    EXPECT_EQ(fixture.appearance.selection(), AppAppearanceMode::dark);
    EXPECT_EQ(fixture.settings.value(QStringLiteral("appearanceMode")), QStringLiteral("dark"));
    // Back to following the system, so that the changes flushed by the fixture's destructor don't
    // end on the dark look.
    fixture.appearance.setSelection(AppAppearanceMode::system);
}

TEST(AppearancePickerTest, ItsMenuIsAnAppearanceMenuKeptInStepWithTheOthers)
{
    Picker fixture;
    const std::unique_ptr<QMenu> applicationMenu = fixture.appearance.makeMenu();
    // Held by pointer because the test destroys the picker halfway through, while the fixture and
    // the application menu live on.
    auto picker = std::make_unique<AppearancePicker>(fixture.appearance);
    picker->setPalette(palette(ColorScheme::dark));
    QMenu& menu = picker->pickerMenu();
    EXPECT_EQ(picker->menu(), &menu);
    EXPECT_EQ(menu.title(), QStringLiteral("Appearance"));
    ASSERT_EQ(menu.actions().size(), 3);
    // Menu entries are drawn in WindowText, while the button's own symbol uses ButtonText.
    const QColor ink = palette(ColorScheme::dark).color(QPalette::WindowText);
    const Symbol symbols[] = {Symbol::circleLeftHalfFilled, Symbol::sunMax, Symbol::moon};
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(pixmapOf(menu.actions().at(index)->icon()), symbolPicture(symbols[index], ink)) << index;

    applicationMenu->actions().at(1)->trigger();
    EXPECT_TRUE(menu.actions().at(1)->isChecked());
    EXPECT_FALSE(menu.actions().at(0)->isChecked());
    EXPECT_EQ(picker->text(), QStringLiteral("Light"));

    // Gone with the picker, its menu is forgotten at the next pick.
    picker.reset();
    applicationMenu->actions().at(0)->trigger();
    // The list is trimmed when a choice is made, not when a menu dies, hence the trigger before
    // this count.
    ASSERT_EQ(fixture.appearance.menus().size(), 1u);
    EXPECT_EQ(fixture.appearance.menus().front().data(), applicationMenu.get());
}

TEST(AppearancePickerTest, RedrawsItsSymbolsInTheNewTextColourWhenThePaletteChanges)
{
    Picker fixture;
    AppearancePicker picker(fixture.appearance);
    picker.setPalette(palette(ColorScheme::light));
    // The selection stays the same here, so only the palette change can cause the redraw.
    picker.setPalette(palette(ColorScheme::dark));
    EXPECT_EQ(pixmapOf(picker.icon()),
        symbolPicture(Symbol::circleLeftHalfFilled, palette(ColorScheme::dark).color(QPalette::ButtonText)));
}

/*
 * Checks the appearance setting from its stored text to the look on screen: parsing the raw
 * values, storing a selection, telling observers, applying style and palette, and keeping the
 * check marks of several menus in step. Tests build an AppAppearance over a temporary settings
 * file, apart from the shared instance, which uses the user settings. A selection is stored and
 * announced at once, but its look change is queued, so tests call runQueuedApply() before they
 * look at style or palette. Style and palette belong to the whole application and outlast a test,
 * which is why several tests end by selecting system again.
 */
#include "ui/AppAppearance.h"

#include "StartupLook.h"
#include "ui/ColorScheme.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace sorvane;

namespace {

// A settings file of its own for each test, in a temporary folder.
class TemporaryStore {
public:
    TemporaryStore()
        : m_settings(m_folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
    {
    }

    QSettings& settings() { return m_settings; }

    // What a fresh reader of the file sees, after the store's pending writes reached it.
    QVariant storedValue()
    {
        // An absent key comes back as an invalid QVariant, which is how the tests tell that
        // nothing was written.
        m_settings.sync();
        return QSettings(m_settings.fileName(), QSettings::IniFormat).value(QStringLiteral("appearanceMode"));
    }

private:
    // Declared before m_settings, which takes its path from this folder. Destruction runs the
    // other way, so the settings object can still write its pending changes before the folder is
    // removed.
    QTemporaryDir m_folder;
    QSettings m_settings;
};

QStringList titlesOf(const QMenu& menu)
{
    QStringList titles;
    for (const QAction* item : menu.actions())
        titles.append(item->text());
    return titles;
}

// The titles of the checked items.
QStringList checkedIn(const QMenu& menu)
{
    QStringList titles;
    for (const QAction* item : menu.actions()) {
        if (item->isChecked())
            titles.append(item->text());
    }
    return titles;
}

QAction& itemTitled(const QMenu& menu, const QString& title)
{
    for (QAction* item : menu.actions()) {
        if (item->text() == title)
            return *item;
    }
    // Throwing keeps the return type a plain reference, so callers can trigger the item without a
    // null check; a wrong title ends the test here.
    throw std::logic_error("no such menu item");
}

// Runs the look changes the selection queued.
void runQueuedApply()
{
    QCoreApplication::sendPostedEvents();
}

QString styleName()
{
    return QApplication::style()->name().toLower();
}

} // namespace

TEST(AppAppearanceModeTest, ListsTheModesWithTheirNames)
{
    struct Row {
        AppAppearanceMode mode;
        const char* raw;
        const char* title;
        const char* symbol;
    };
    const Row rows[] = {
        {AppAppearanceMode::system, "system", "Follow System", "circle.lefthalf.filled"},
        {AppAppearanceMode::light, "light", "Light", "sun.max"},
        {AppAppearanceMode::dark, "dark", "Dark", "moon"},
    };
    const auto cases = allCases<AppAppearanceMode>();
    // This has to be an ASSERT: the loop indexes rows by the number of cases, so a fourth mode
    // would read past the table.
    ASSERT_EQ(cases.size(), std::size(rows));
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(cases[index], rows[index].mode);
        EXPECT_EQ(rawValue(rows[index].mode), QString::fromLatin1(rows[index].raw));
        EXPECT_EQ(title(rows[index].mode), QString::fromLatin1(rows[index].title));
        EXPECT_EQ(symbolName(rows[index].mode), QString::fromLatin1(rows[index].symbol));
    }
}

TEST(AppAppearanceModeTest, ParsesExactlyTheThreeRawValues)
{
    // Matching is exact: another case, a space on either side, a title or a number gives no mode.
    const std::pair<const char*, std::optional<AppAppearanceMode>> rows[] = {
        {"system", AppAppearanceMode::system},
        {"light", AppAppearanceMode::light},
        {"dark", AppAppearanceMode::dark},
        {"Dark", std::nullopt},
        {"LIGHT", std::nullopt},
        {" dark", std::nullopt},
        {"dark ", std::nullopt},
        {"Follow System", std::nullopt},
        {"1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(fromRawValue<AppAppearanceMode>(QString::fromLatin1(text)), expected) << text;
}

TEST(AppAppearanceTest, StartsFromTheStoredModeAndWritesNothing)
{
    // Only the three exact raw texts select their mode; a missing key, a wrongly cased text, an
    // unknown word, a number or a bool falls back to system.
    const std::pair<QVariant, AppAppearanceMode> rows[] = {
        {QVariant(), AppAppearanceMode::system},
        {QStringLiteral("system"), AppAppearanceMode::system},
        {QStringLiteral("light"), AppAppearanceMode::light},
        {QStringLiteral("dark"), AppAppearanceMode::dark},
        {QStringLiteral("Dark"), AppAppearanceMode::system},
        {QStringLiteral("sepia"), AppAppearanceMode::system},
        {QVariant(2), AppAppearanceMode::system},
        {QVariant(true), AppAppearanceMode::system},
    };
    for (const auto& [stored, expected] : rows) {
        TemporaryStore store;
        if (stored.isValid())
            store.settings().setValue(QStringLiteral("appearanceMode"), stored);
        // Read before the object exists, so the later comparison catches a constructor that writes
        // its fallback back: sepia has to stay in the file while selection() reads system.
        const QVariant before = store.storedValue();
        AppAppearance appearance(store.settings());
        EXPECT_EQ(appearance.selection(), expected) << stored.toString().toStdString();
        EXPECT_EQ(store.storedValue(), before) << stored.toString().toStdString();
        EXPECT_EQ(store.settings().contains(QStringLiteral("appearanceMode")), stored.isValid());
    }
}

TEST(AppAppearanceTest, EveryWriteStoresTheModeAndTellsObserversBeforeAndAfter)
{
    TemporaryStore store;
    AppAppearance appearance(store.settings());
    // Holds both signals in the order they arrive. The text captures what a slot can observe at
    // that moment: the old selection before the change, the new stored value after it.
    std::vector<std::pair<QString, AppAppearanceMode>> told;
    QObject::connect(&appearance, &AppAppearance::selectionAboutToChange, [&](AppAppearanceMode mode) {
        told.emplace_back(QStringLiteral("before, still ") + rawValue(appearance.selection()), mode);
    });
    QObject::connect(&appearance, &AppAppearance::selectionChanged, [&](AppAppearanceMode mode) {
        told.emplace_back(QStringLiteral("after, stored ") + store.storedValue().toString(), mode);
    });

    appearance.setSelection(AppAppearanceMode::dark);
    EXPECT_EQ(store.storedValue(), QStringLiteral("dark"));

    // The same mode again is a write like any other: stored again, told again.
    store.settings().remove(QStringLiteral("appearanceMode"));
    appearance.setSelection(AppAppearanceMode::dark);
    EXPECT_EQ(store.storedValue(), QStringLiteral("dark"));

    appearance.setSelection(AppAppearanceMode::light);
    // Three writes give six entries. The second pair has dark on both sides, which shows that an
    // equal value is not skipped; a shortcut for it would leave four entries.
    const std::vector<std::pair<QString, AppAppearanceMode>> expected{
        {QStringLiteral("before, still system"), AppAppearanceMode::dark},
        {QStringLiteral("after, stored dark"), AppAppearanceMode::dark},
        {QStringLiteral("before, still dark"), AppAppearanceMode::dark},
        {QStringLiteral("after, stored dark"), AppAppearanceMode::dark},
        {QStringLiteral("before, still dark"), AppAppearanceMode::light},
        {QStringLiteral("after, stored light"), AppAppearanceMode::light},
    };
    EXPECT_EQ(told, expected);
    runQueuedApply();
}

TEST(AppAppearanceTest, TheSelectionPropertyReadsAndWritesLikeTheSetter)
{
    TemporaryStore store;
    store.settings().setValue(QStringLiteral("appearanceMode"), QStringLiteral("light"));
    AppAppearance appearance(store.settings());
    QSignalSpy changes(&appearance, &AppAppearance::selectionChanged);
    EXPECT_EQ(appearance.property("selection").value<AppAppearanceMode>(), AppAppearanceMode::light);

    // setProperty() returns true only for a declared property that takes the value; for an unknown
    // name it would make a dynamic property and return false.
    ASSERT_TRUE(appearance.setProperty("selection", QVariant::fromValue(AppAppearanceMode::dark)));
    EXPECT_EQ(appearance.selection(), AppAppearanceMode::dark);
    EXPECT_EQ(store.storedValue(), QStringLiteral("dark"));
    EXPECT_EQ(changes.count(), 1);
    runQueuedApply();
}

TEST(AppAppearanceTest, AppliesOurPalettesAndReturnsToTheStartupLook)
{
    TemporaryStore store;
    AppAppearance appearance(store.settings());
    appearance.setSelection(AppAppearanceMode::dark);
    runQueuedApply();
    EXPECT_EQ(styleName(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), palette(ColorScheme::dark).color(QPalette::Window));
    EXPECT_EQ(colorScheme(QApplication::palette()), ColorScheme::dark);

    appearance.setSelection(AppAppearanceMode::light);
    runQueuedApply();
    EXPECT_EQ(styleName(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), palette(ColorScheme::light).color(QPalette::Window));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), accentColor(ColorScheme::light));

    appearance.setSelection(AppAppearanceMode::system);
    runQueuedApply();
    EXPECT_EQ(styleName(), QStringLiteral("windows"));
    // Returning to system has to bring back the complete startup palette, not merely a light one,
    // so whole palettes are compared instead of one role.
    EXPECT_EQ(QApplication::palette(), test::startupPalette());

    // A selection read from the store is not applied until someone asks.
    TemporaryStore darkStore;
    darkStore.settings().setValue(QStringLiteral("appearanceMode"), QStringLiteral("dark"));
    AppAppearance stored(darkStore.settings());
    runQueuedApply();
    EXPECT_EQ(styleName(), QStringLiteral("windows"));
    // apply() works at once, without the queue. Both objects act on the same application, so the
    // last call wins: stored makes it dark, then appearance, whose selection is system, restores
    // the startup look.
    stored.apply();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), palette(ColorScheme::dark).color(QPalette::Window));
    appearance.apply();
    EXPECT_EQ(QApplication::palette(), test::startupPalette());
}

TEST(AppAppearanceTest, ChangesTheLookOnlyOnceBackInTheEventLoop)
{
    TemporaryStore store;
    AppAppearance appearance(store.settings());
    // An earlier test may have left another look behind. Applying system first makes the windows
    // check below depend on this test alone.
    appearance.apply();
    appearance.setSelection(AppAppearanceMode::dark);
    EXPECT_EQ(styleName(), QStringLiteral("windows"));
    runQueuedApply();
    EXPECT_EQ(styleName(), QStringLiteral("fusion"));
    appearance.setSelection(AppAppearanceMode::system);
    runQueuedApply();
}

TEST(AppAppearanceTest, BuildsAnAppearanceMenuWithOneCheckableItemPerMode)
{
    TemporaryStore store;
    store.settings().setValue(QStringLiteral("appearanceMode"), QStringLiteral("light"));
    AppAppearance appearance(store.settings());
    const std::unique_ptr<QMenu> menu = appearance.makeMenu();
    EXPECT_EQ(menu->title(), QStringLiteral("Appearance"));
    EXPECT_EQ(titlesOf(*menu), (QStringList{"Follow System", "Light", "Dark"}));
    const QStringList raw{"system", "light", "dark"};
    for (qsizetype index = 0; index < menu->actions().size(); ++index) {
        const QAction* item = menu->actions().at(index);
        EXPECT_TRUE(item->isCheckable());
        EXPECT_EQ(item->data(), QVariant(raw.at(index)));
        EXPECT_TRUE(item->shortcut().isEmpty());
    }
    EXPECT_EQ(checkedIn(*menu), QStringList{"Light"});
    // makeMenu() hands the menu to the caller and also keeps a guarded pointer to it, through
    // which later picks reach its check marks.
    ASSERT_EQ(appearance.menus().size(), 1u);
    EXPECT_EQ(appearance.menus().front().data(), menu.get());
}

TEST(AppAppearanceTest, APickInOneMenuMovesTheCheckMarkInEveryMenu)
{
    TemporaryStore store;
    AppAppearance appearance(store.settings());
    const std::unique_ptr<QMenu> applicationMenu = appearance.makeMenu();
    const std::unique_ptr<QMenu> trayMenu = appearance.makeMenu();
    EXPECT_EQ(checkedIn(*trayMenu), QStringList{"Follow System"});

    // trigger() acts like a click: it toggles the checkable item itself and then emits triggered.
    itemTitled(*trayMenu, QStringLiteral("Dark")).trigger();
    EXPECT_EQ(appearance.selection(), AppAppearanceMode::dark);
    EXPECT_EQ(store.storedValue(), QStringLiteral("dark"));
    EXPECT_EQ(checkedIn(*applicationMenu), QStringList{"Dark"});
    EXPECT_EQ(checkedIn(*trayMenu), QStringList{"Dark"});

    // Choosing the checked item would uncheck it on its own; it stays the one checked, and is stored again.
    store.settings().remove(QStringLiteral("appearanceMode"));
    itemTitled(*applicationMenu, QStringLiteral("Dark")).trigger();
    EXPECT_EQ(checkedIn(*applicationMenu), QStringList{"Dark"});
    EXPECT_EQ(checkedIn(*trayMenu), QStringList{"Dark"});
    EXPECT_EQ(store.storedValue(), QStringLiteral("dark"));

    // The property's writers move the marks too.
    appearance.setSelection(AppAppearanceMode::light);
    EXPECT_EQ(checkedIn(*applicationMenu), QStringList{"Light"});
    EXPECT_EQ(checkedIn(*trayMenu), QStringList{"Light"});
    appearance.setSelection(AppAppearanceMode::system);
    runQueuedApply();
}

// The palette changed in between is what gives this test its force: without it the window would
// already be dark, and a second pick that did nothing would pass as well.
TEST(AppAppearanceTest, PickingTheCurrentModeAppliesItAgain)
{
    TemporaryStore store;
    AppAppearance appearance(store.settings());
    const std::unique_ptr<QMenu> menu = appearance.makeMenu();
    itemTitled(*menu, QStringLiteral("Dark")).trigger();
    runQueuedApply();
    // Something else changed the look meanwhile; the same pick restores ours.
    QApplication::setPalette(palette(ColorScheme::light));
    itemTitled(*menu, QStringLiteral("Dark")).trigger();
    runQueuedApply();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), palette(ColorScheme::dark).color(QPalette::Window));
    appearance.setSelection(AppAppearanceMode::system);
    runQueuedApply();
}

TEST(AppAppearanceTest, ForgetsDestroyedMenusAtTheNextPickOrMenu)
{
    TemporaryStore store;
    AppAppearance appearance(store.settings());
    auto applicationMenu = appearance.makeMenu();
    auto firstTrayMenu = appearance.makeMenu();
    auto secondTrayMenu = appearance.makeMenu();

    firstTrayMenu.reset();
    // Destroying a menu removes no entry by itself; the slot stays and its pointer turns null.
    ASSERT_EQ(appearance.menus().size(), 3u);
    EXPECT_TRUE(appearance.menus().at(1).isNull());
    // The pick drops the dead entry, so three become two, and the survivors keep their order.
    itemTitled(*secondTrayMenu, QStringLiteral("Light")).trigger();
    ASSERT_EQ(appearance.menus().size(), 2u);
    EXPECT_EQ(appearance.menus().at(0).data(), applicationMenu.get());
    EXPECT_EQ(appearance.menus().at(1).data(), secondTrayMenu.get());
    EXPECT_EQ(checkedIn(*applicationMenu), QStringList{"Light"});
    EXPECT_EQ(checkedIn(*secondTrayMenu), QStringList{"Light"});

    secondTrayMenu.reset();
    // Here makeMenu() does the tidying: two entries, one of them dead, become one, and the new
    // menu is added at the end. It starts with the current mode checked.
    const auto thirdTrayMenu = appearance.makeMenu();
    ASSERT_EQ(appearance.menus().size(), 2u);
    EXPECT_EQ(appearance.menus().at(0).data(), applicationMenu.get());
    EXPECT_EQ(appearance.menus().at(1).data(), thirdTrayMenu.get());
    EXPECT_EQ(checkedIn(*thirdTrayMenu), QStringList{"Light"});
    appearance.setSelection(AppAppearanceMode::system);
    runQueuedApply();
}

TEST(AppAppearanceTest, AnItemWithoutARawValueChangesNothing)
{
    // Titles and numbers are not raw values. The byte array has the right letters but the wrong
    // type, so a plain conversion to text would wrongly accept it.
    const QVariant oddData[] = {QStringLiteral("Dark"), QStringLiteral("Follow System"), QVariant(2),
        QVariant(QByteArray("dark")), QVariant()};
    for (const QVariant& data : oddData) {
        TemporaryStore store;
        AppAppearance appearance(store.settings());
        const std::unique_ptr<QMenu> menu = appearance.makeMenu();
        QSignalSpy changes(&appearance, &AppAppearance::selectionChanged);
        QAction* odd = menu->addAction(QStringLiteral("Odd"));
        odd->setData(data);
        // An item added by hand has no connection of its own, so the test wires it to
        // selectAppearance() directly.
        QObject::connect(odd, &QAction::triggered, &appearance, [&] { appearance.selectAppearance(*odd); });
        odd->trigger();
        EXPECT_EQ(appearance.selection(), AppAppearanceMode::system);
        EXPECT_EQ(changes.count(), 0);
        EXPECT_FALSE(store.storedValue().isValid());
        EXPECT_EQ(checkedIn(*menu), QStringList{"Follow System"});
    }
}

TEST(AppAppearanceTest, TheSharedInstanceIsOneObjectOnTheMainThreadOverTheUserSettings)
{
    AppAppearance* seen[2] = {nullptr, nullptr};
    std::thread first([&] { seen[0] = &AppAppearance::shared(); });
    std::thread second([&] { seen[1] = &AppAppearance::shared(); });
    first.join();
    second.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &AppAppearance::shared());
    // Queued calls run in the thread an object belongs to, so the instance has to belong to the
    // main thread even when a worker asked for it first.
    EXPECT_EQ(seen[0]->thread(), QCoreApplication::instance()->thread());

    AppAppearance::shared().setSelection(AppAppearanceMode::light);
    // QSettings objects on the same location share their values within a process, so the write
    // shows without a sync().
    QSettings userSettings(QStringLiteral("Sorvane"), QStringLiteral("Sorvane"));
    EXPECT_EQ(userSettings.value(QStringLiteral("appearanceMode")), QStringLiteral("light"));
    // Leaves system stored in the user settings and selected in the instance, which lives on after
    // this test.
    AppAppearance::shared().setSelection(AppAppearanceMode::system);
    runQueuedApply();
}

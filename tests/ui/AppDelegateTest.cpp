/*
 * Drives AppDelegate with real widgets and a real ConverterModel through launch, file opening,
 * menus, quitting, signals, the about box, help and requests from a later start. The fixture
 * passes its own chooser, viewer and terminate function through Setup; terminating adds to a
 * counter, so the process goes on. Identification runs off the main thread and first passes a
 * gate; closing the gate keeps the model busy for as long as a test needs. Tests wait with
 * QTest::qWaitFor, which keeps the event loop running. The appearance is the shared instance, so
 * TearDown puts it back to system.
 */
#include "ui/AppDelegate.h"

#include "platform/Cancellation.h"
#include "ui/AppAppearance.h"
#include "ui/AppearancePicker.h"
#include "ui/ProductTagline.h"
#include "ui/SingleInstance.h"
#include "workflow/ConverterModel.h"
#include "workflow/FileChooser.h"
#include "workflow/FileViewer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <chrono>
#include <memory>
#include <thread>

using namespace sorvane;

namespace {

// The file chooser the model is given: records each request and whether the window was up when it came.
class RecordingChooser final : public FileChooser {
public:
    // Set by makeDelegate() once there is a delegate to ask. Unset, a request is recorded as made
    // without a visible window.
    std::function<bool()> windowVisible;
    std::vector<FileChooserRequest> requests;
    std::vector<bool> windowVisibleAtRequest;

    std::optional<std::vector<FileUrl>> run(const FileChooserRequest& request) override
    {
        requests.push_back(request);
        windowVisibleAtRequest.push_back(windowVisible && windowVisible());
        return std::nullopt;
    }
};

class NoViewer final : public FileViewer {
public:
    void reveal(const std::vector<FileUrl>&) override {}
};

// Holds every identification until the test opens it; a cancelled identification stops waiting unless the
// gate is told to ignore cancellation.
struct IdentificationGate {
    // Atomic because the test sets the flags while an identification reads them on another thread.
    std::atomic<bool> open = false;
    std::atomic<bool> ignoresCancellation = false;

    void wait() const
    {
        while (!open.load()) {
            // The result is not used, so a cancellation can end this loop only by leaving through
            // an exception.
            if (!ignoresCancellation.load())
                checkCancellation();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

// Records the URLs handed to the desktop's default handler.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    // Has to be a slot: QDesktopServices finds it by the name given to setUrlHandler() and calls
    // it through the meta-object, which is also why this source needs its moc include.
    void open(const QUrl& url) { opened.append(url); }
};

class AppDelegateTest : public testing::Test {
protected:
    // Leaves the delegate unmade, so a test can store settings before one reads them. The gate
    // starts open, and tests that need a busy model close it.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        settings = std::make_unique<QSettings>(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        chooser = std::make_shared<RecordingChooser>();
        gate = std::make_shared<IdentificationGate>();
        gate->open = true;
    }

    // The order matters. The gate opens first, or a held identification would keep the model busy
    // until the wait fails. The delegate goes next, while the settings it refers to still exist.
    // The shared appearance outlives the fixture, so it returns to system, and processEvents()
    // runs the look change this queues.
    void TearDown() override
    {
        gate->open = true;
        if (delegate) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !delegate->model().busy(); }, 10000));
            delegate.reset();
        }
        AppAppearance::shared().setSelection(AppAppearanceMode::system);
        QCoreApplication::processEvents();
    }

    AppDelegate::Setup setup(BundleVersion version = {})
    {
        ConverterBackend backend = ConverterBackend::system();
        // The capture copies the original function before the assignment replaces it, so the
        // wrapper calls the real identification and not itself. Holding the gate by shared pointer
        // keeps it alive for an identification that outlasts the test.
        backend.identify = [gate = gate, identify = backend.identify](const FileUrl& url) {
            gate->wait();
            return identify(url);
        };
        // Without a tray the results do not depend on the desktop. The resources folder is the
        // temporary one, so a test can place a help page there. The grace time of 300 ms keeps the
        // test of a stuck batch short.
        return {.settings = *settings,
            .appearance = AppAppearance::shared(),
            .backend = std::move(backend),
            .chooser = chooser,
            .viewer = std::make_shared<NoViewer>(),
            .version = std::move(version),
            .resourcesFolder = FileUrl::fromPath(folder.path()),
            .tray = AppDelegate::Tray::never,
            .terminate = [this] { ++terminations; },
            .signalGraceMilliseconds = 300};
    }

    AppDelegate& makeDelegate(BundleVersion version = {})
    {
        delegate = std::make_unique<AppDelegate>(setup(std::move(version)));
        // Looks the delegate up at the time of the request, and allows for a null window, since
        // there is none before launch.
        chooser->windowVisible = [this] { return delegate->window() && delegate->window()->isVisible(); };
        return *delegate;
    }

    AppDelegate& launched()
    {
        AppDelegate& made = makeDelegate();
        made.applicationDidFinishLaunching();
        return made;
    }

    // Writes a real PNG, because the identification behind the gate is the real one. The check is
    // an EXPECT since ASSERT cannot be used in a function that returns a value.
    FileUrl picture(const QString& name)
    {
        const QString path = folder.filePath(name);
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path, "PNG"));
        return FileUrl::fromPath(path);
    }

    std::vector<FileUrl> listedUrls() const
    {
        std::vector<FileUrl> urls;
        for (const DetectedFile& file : delegate->model().files())
            urls.push_back(file.url);
        return urls;
    }

    // False after 20 seconds. Until then the wait processes events; a plain sleep would hold up
    // whatever is posted to this thread.
    bool waitUntilIdle() const
    {
        return QTest::qWaitFor([&] { return !delegate->model().busy(); }, 20000);
    }

    QVariant storedFlag()
    {
        settings->sync();
        return QSettings(settings->fileName(), QSettings::IniFormat).value(AppDelegate::firstUseKey.toString());
    }

    // Declared first so that it is destroyed last, after the settings file inside it is closed and
    // the delegate is gone.
    QTemporaryDir folder;
    std::unique_ptr<QSettings> settings;
    std::shared_ptr<RecordingChooser> chooser;
    std::shared_ptr<IdentificationGate> gate;
    std::unique_ptr<AppDelegate> delegate;
    int terminations = 0;
};

// ---- Launch ----

struct LaunchCase {
    const char* name;
    // Empty means the key is absent before launch, which is a different start from a stored false.
    std::optional<bool> storedFlag;
};

class LaunchPolicy : public AppDelegateTest, public testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchPolicy, showsTheWindowAndLeavesTheFirstUseFlagTrue)
{
    if (GetParam().storedFlag)
        settings->setValue(AppDelegate::firstUseKey.toString(), *GetParam().storedFlag);
    AppDelegate& made = makeDelegate();
    EXPECT_FALSE(made.ready());
    EXPECT_EQ(made.window(), nullptr);
    // Construction alone makes no window and leaves the flag as it was; launching creates the
    // window and sets the flag to true whatever it held.
    EXPECT_EQ(storedFlag(), GetParam().storedFlag ? QVariant(*GetParam().storedFlag) : QVariant());

    made.applicationDidFinishLaunching();

    EXPECT_TRUE(made.ready());
    ASSERT_NE(made.window(), nullptr);
    EXPECT_TRUE(made.window()->isVisible());
    EXPECT_EQ(made.window()->windowTitle(), QStringLiteral("Sorvane"));
    EXPECT_EQ(storedFlag(), QVariant(true));
    // Closing may only hide the window: the same object is shown again later, and whether closing
    // ends the application is left to the delegate rather than to Qt.
    EXPECT_FALSE(made.window()->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
}

INSTANTIATE_TEST_SUITE_P(StoredFlags, LaunchPolicy,
    testing::Values(LaunchCase{"absent", std::nullopt}, LaunchCase{"storedTrue", true}, LaunchCase{"storedFalse", false}),
    [](const testing::TestParamInfo<LaunchCase>& row) { return std::string(row.param.name); });

TEST_F(AppDelegateTest, firstShowingFitsTheScreenAndIsCentred)
{
    AppDelegate& made = launched();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QMainWindow& window = *made.window();
    const QSize minimum(std::min(780, area.width()), std::min(540, area.height()));
    EXPECT_EQ(window.minimumSize(), minimum);
    // The screen less a margin, at most 980 by 760, but not below the minimum. On 1920 by 1080
    // that is 980 by 760. On 800 by 600 the fitted size is 752 by 528, and the minimum raises it
    // to 780 by 540.
    const QSize fitted(std::min(area.width() - 48, 980), std::min(area.height() - 72, 760));
    EXPECT_EQ(window.size(), fitted.expandedTo(minimum));
    EXPECT_LE(window.width(), area.width());
    EXPECT_LE(window.height(), area.height());
    // One pixel of tolerance covers the rounding when an odd length is halved. The frame geometry
    // includes the title bar, so the whole window is centred and not just its content.
    EXPECT_LE(std::abs(window.frameGeometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(window.frameGeometry().center().y() - area.center().y()), 1);
}

TEST_F(AppDelegateTest, aSavedFrameIsRestoredInsteadOfTheFittedOne)
{
    // Just above the 780 by 540 minimum and, on a large screen, unlike the fitted size, so neither
    // the minimum nor a fresh fit would produce it.
    launched().window()->setGeometry(20, 30, 790, 550);
    delegate.reset();
    settings->sync();
    EXPECT_TRUE(settings->contains(AppDelegate::frameKey.toString()));

    const AppDelegate& again = launched();
    EXPECT_EQ(again.window()->size(), QSize(790, 550));
}

TEST_F(AppDelegateTest, twoFilesOpenedAtLaunchReachTheModelInOneCallInOrderAfterTheWindowShows)
{
    const FileUrl second = picture(QStringLiteral("second.png"));
    const FileUrl first = picture(QStringLiteral("first.png"));
    AppDelegate& made = makeDelegate();
    // Passed against alphabetical order, so sorting would show. Before launch the files only wait
    // in pending() and the model stays idle.
    made.openUrls({second, first});
    EXPECT_EQ(made.pending(), (std::vector<FileUrl>{second, first}));
    EXPECT_FALSE(made.model().busy());

    // Records the window's state at each start of work; the front entry tells whether the files
    // were held back until the window was up.
    std::vector<bool> windowVisibleWhenBusy;
    QObject::connect(&made.model(), &ConverterModel::busyChanged, [&] {
        if (made.model().busy())
            windowVisibleWhenBusy.push_back(made.window() && made.window()->isVisible());
    });
    made.applicationDidFinishLaunching();
    EXPECT_TRUE(made.pending().empty());
    ASSERT_TRUE(waitUntilIdle());
    // A second call would have arrived while the first one's identification ran, and been ignored.
    EXPECT_EQ(listedUrls(), (std::vector<FileUrl>{second, first}));
    EXPECT_EQ(made.model().error(), std::nullopt);
    ASSERT_FALSE(windowVisibleWhenBusy.empty());
    EXPECT_TRUE(windowVisibleWhenBusy.front());
}

TEST_F(AppDelegateTest, filesArrivingInSeveralOpeningsBeforeLaunchAreHandedOverTogetherInArrivalOrder)
{
    // The names sort as a, b, c but arrive as c, a, b, so only arrival order gives the expected
    // list.
    const FileUrl a = picture(QStringLiteral("c-first.png"));
    const FileUrl b = picture(QStringLiteral("a-second.png"));
    const FileUrl c = picture(QStringLiteral("b-third.png"));
    AppDelegate& made = makeDelegate();
    made.openUrls({a});
    made.openUrls({b, c});
    EXPECT_EQ(made.pending(), (std::vector<FileUrl>{a, b, c}));
    made.applicationDidFinishLaunching();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(listedUrls(), (std::vector<FileUrl>{a, b, c}));
    EXPECT_EQ(made.model().error(), std::nullopt);
}

TEST_F(AppDelegateTest, filesOpenedLaterBringTheClosedWindowBackAndAreAddedAtOnce)
{
    AppDelegate& made = launched();
    QMainWindow* window = made.window();
    // Without a tray hide() minimises, which is why the window must come back both visible and not
    // minimised.
    made.hide();
    const FileUrl later = picture(QStringLiteral("later.png"));
    made.openUrls({later});
    EXPECT_EQ(made.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(listedUrls(), std::vector<FileUrl>{later});
}

// ---- Menus and keys ----

struct MenuItem {
    QString title;
    QString key;
    bool submenu = false;
};

std::vector<MenuItem> itemsOf(const QMenu& menu)
{
    std::vector<MenuItem> items;
    for (const QAction* action : menu.actions()) {
        // A separator is written as a dash with no key. Shortcuts use the portable form, so the
        // expected text does not depend on the language.
        if (action->isSeparator())
            items.push_back({QStringLiteral("-"), {}});
        else
            items.push_back({action->text(), action->shortcut().toString(QKeySequence::PortableText),
                action->menu() != nullptr});
    }
    return items;
}

// Found by argument-dependent lookup when googletest compares the vectors, so it has to stay in
// the namespace of MenuItem, like PrintTo below.
bool operator==(const MenuItem& a, const MenuItem& b)
{
    return a.title == b.title && a.key == b.key && a.submenu == b.submenu;
}

void PrintTo(const MenuItem& item, std::ostream* out)
{
    *out << item.title.toStdString() << " [" << item.key.toStdString() << "]" << (item.submenu ? " >" : "");
}

QMenu* submenuNamed(const QMenu& menu, const QString& title)
{
    for (const QAction* action : menu.actions()) {
        if (action->menu() && action->text() == title)
            return action->menu();
    }
    return nullptr;
}

QAction* itemNamed(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

const QMenu* menuBarMenu(const QMenuBar& bar, const QString& title)
{
    for (const QAction* action : bar.actions()) {
        if (action->text() == title)
            return action->menu();
    }
    return nullptr;
}

struct MenuCase {
    // Serves as the menu title and as the name of the test case, so it may hold only letters,
    // digits and underscores.
    const char* menu;
    std::vector<MenuItem> items;
};

class MainMenu : public AppDelegateTest, public testing::WithParamInterface<MenuCase> {};

TEST_P(MainMenu, holdsItsItemsInOrderWithTheirKeys)
{
    const AppDelegate& made = launched();
    const QMenu* menu = menuBarMenu(made.menuBar(), QString::fromUtf8(GetParam().menu));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(itemsOf(*menu), GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(Menus, MainMenu,
    testing::Values(MenuCase{"Sorvane",
                        {{"About Sorvane", ""}, {"Appearance", "", true}, {"-", ""}, {"Hide Sorvane", "Ctrl+H"},
                            {"Quit Sorvane", "Ctrl+Q"}}},
        MenuCase{"File", {{"Choose Files…", "Ctrl+O"}, {"Open Converter", "Ctrl+1"}}},
        MenuCase{"Edit",
            {{"Undo", "Ctrl+Z"}, {"Cut", "Ctrl+X"}, {"Copy", "Ctrl+C"}, {"Paste", "Ctrl+V"}, {"Select All", "Ctrl+A"}}},
        MenuCase{"Help", {{"Sorvane Help", ""}}}),
    [](const testing::TestParamInfo<MenuCase>& row) { return std::string(row.param.menu); });

TEST_F(AppDelegateTest, theMenuBarHasExactlyTheFourMenusAndLivesInTheWindow)
{
    const AppDelegate& made = launched();
    QStringList titles;
    for (const QAction* action : made.menuBar().actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{"Sorvane", "File", "Edit", "Help"}));
    EXPECT_EQ(made.window()->menuBar(), &made.menuBar());
}

TEST_F(AppDelegateTest, theTrayMenuHasTheDockItemsWithoutKeysAndEndsWithQuit)
{
    AppDelegate& made = launched();
    const std::unique_ptr<QMenu> tray = made.makeTrayMenu();
    EXPECT_EQ(itemsOf(*tray), (std::vector<MenuItem>{{"Choose Files…", ""}, {"Open Converter", ""},
                                  {"Appearance", "", true}, {"-", ""}, {"Quit Sorvane", ""}}));
}

TEST_F(AppDelegateTest, appearanceMenusOfferTheThreeModesCheckableWithTheirRawValues)
{
    AppDelegate& made = launched();
    const std::unique_ptr<QMenu> tray = made.makeTrayMenu();
    for (const QMenu* owner : {menuBarMenu(made.menuBar(), QStringLiteral("Sorvane")), static_cast<const QMenu*>(tray.get())}) {
        const QMenu* appearance = submenuNamed(*owner, QStringLiteral("Appearance"));
        ASSERT_NE(appearance, nullptr);
        EXPECT_EQ(itemsOf(*appearance), (std::vector<MenuItem>{{"Follow System", ""}, {"Light", ""}, {"Dark", ""}}));
        QStringList data;
        for (const QAction* item : appearance->actions()) {
            EXPECT_TRUE(item->isCheckable());
            data.append(item->data().toString());
        }
        EXPECT_EQ(data, (QStringList{"system", "light", "dark"}));
    }
}

QString checkedTitle(const QMenu& menu)
{
    // Joins the titles of checked items, so two marks give a text like LightDark and no mark gives
    // an empty one; both fail the comparison.
    QString checked;
    for (const QAction* item : menu.actions()) {
        if (item->isChecked())
            checked += item->text();
    }
    return checked;
}

struct PickCase {
    const char* name;
    int pickedIn; // 0 the application menu, 1 the tray menu, 2 the window's header picker
    const char* mode;
};

class AppearanceInStep : public AppDelegateTest, public testing::WithParamInterface<PickCase> {};

TEST_P(AppearanceInStep, aPickAnywhereMovesTheCheckMarkEverywhere)
{
    AppDelegate& made = launched();
    const std::unique_ptr<QMenu> tray = made.makeTrayMenu();
    const auto* picker = made.window()->findChild<AppearancePicker*>();
    ASSERT_NE(picker, nullptr);
    // The order follows the numbers in PickCase::pickedIn, which index this list.
    const std::vector<QMenu*> menus{submenuNamed(*menuBarMenu(made.menuBar(), QStringLiteral("Sorvane")),
                                        QStringLiteral("Appearance")),
        submenuNamed(*tray, QStringLiteral("Appearance")), &picker->pickerMenu()};
    for (QMenu* menu : menus)
        ASSERT_NE(menu, nullptr);

    QAction* item = itemNamed(*menus[static_cast<std::size_t>(GetParam().pickedIn)], QString::fromUtf8(GetParam().mode));
    ASSERT_NE(item, nullptr);
    item->trigger();
    QCoreApplication::processEvents();

    for (const QMenu* menu : menus)
        EXPECT_EQ(checkedTitle(*menu), QString::fromUtf8(GetParam().mode));
    // Read from the user settings, because the delegate was given the shared appearance and not
    // one over the temporary file.
    EXPECT_EQ(QSettings(QStringLiteral("Sorvane"), QStringLiteral("Sorvane")).value(QStringLiteral("appearanceMode")),
        QVariant(rawValue(AppAppearance::shared().selection())));
}

INSTANTIATE_TEST_SUITE_P(Picks, AppearanceInStep,
    testing::Values(PickCase{"darkFromAppMenu", 0, "Dark"}, PickCase{"lightFromTray", 1, "Light"},
        PickCase{"darkFromHeader", 2, "Dark"}, PickCase{"followSystemFromTray", 1, "Follow System"}),
    [](const testing::TestParamInfo<PickCase>& row) { return std::string(row.param.name); });

// ---- Edit menu ----

struct EditCase {
    const char* item;
    QLineEdit::EchoMode echo;
    bool enabled;
    const char* textAfter;
    const char* clipboardAfter;
};

class EditMenu : public AppDelegateTest, public testing::WithParamInterface<EditCase> {};

TEST_P(EditMenu, sendsEachItemToTheFocusedField)
{
    AppDelegate& made = launched();
    // A window of its own, outside the main window, so the Edit items have to follow the focus and
    // not a known field.
    QLineEdit field;
    field.setEchoMode(GetParam().echo);
    field.setText(QStringLiteral("abc"));
    // With abc selected, Cut leaves the field empty and Paste replaces the text. The clipboard
    // starts as pasted, so a refused Copy shows as an unchanged clipboard.
    field.selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    field.show();
    field.activateWindow();
    field.setFocus();
    // The window system grants focus with some delay, and the items depend on the focused widget.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == &field; }, 5000));

    QMenu* edit = const_cast<QMenu*>(menuBarMenu(made.menuBar(), QStringLiteral("Edit")));
    ASSERT_NE(edit, nullptr);
    QAction* item = itemNamed(*edit, QString::fromUtf8(GetParam().item));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->isEnabled(), GetParam().enabled);
    // A disabled item does nothing when triggered, as its key does not reach it either.
    item->trigger();

    EXPECT_EQ(field.text(), QString::fromUtf8(GetParam().textAfter));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(GetParam().clipboardAfter));
}

INSTANTIATE_TEST_SUITE_P(Items, EditMenu,
    testing::Values(EditCase{"Cut", QLineEdit::Normal, true, "", "abc"},
        EditCase{"Copy", QLineEdit::Normal, true, "abc", "abc"},
        EditCase{"Paste", QLineEdit::Normal, true, "pasted", "pasted"},
        // A password field keeps its text out of the clipboard.
        EditCase{"Copy", QLineEdit::Password, false, "abc", "pasted"},
        EditCase{"Cut", QLineEdit::Password, false, "abc", "pasted"},
        EditCase{"Paste", QLineEdit::Password, true, "pasted", "pasted"}),
    [](const testing::TestParamInfo<EditCase>& row) {
        return std::string(row.param.item) + (row.param.echo == QLineEdit::Password ? "Password" : "Normal");
    });

TEST_F(AppDelegateTest, editItemsAreDisabledWhenTheFocusedWidgetCannotTakeThem)
{
    AppDelegate& made = launched();
    // A push button takes focus but has no text to edit, so the whole menu has to be disabled.
    QPushButton button(QStringLiteral("x"));
    button.show();
    button.activateWindow();
    button.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == &button; }, 5000));
    const QMenu* edit = menuBarMenu(made.menuBar(), QStringLiteral("Edit"));
    for (const QAction* item : edit->actions())
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
}

// ---- Quit guard ----

struct AlertSeen {
    QString text;
    QString informativeText;
    QString windowTitle;
    QStringList buttons;
    // Whether the informative text stands on one line, as wide as it reads, rather than squeezed into many.
    bool informativeWhole = false;
};

// Whether a message box's informative label is as wide as each of its lines.
bool linesStandWhole(const QMessageBox& box)
{
    // Qt gives this label its name inside QMessageBox. If it cannot be found the answer is false,
    // so the check fails instead of passing unseen.
    const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!label)
        return false;
    for (const QString& line : label->text().split(u'\n')) {
        // A label narrower than a line in its own font has to wrap or clip that line.
        if (label->width() < label->fontMetrics().horizontalAdvance(line))
            return false;
    }
    return true;
}

// Reads the alert once it is up, then answers it with `answer`.
// An alert is run inside the call that shows it, so it is up by the time this first runs; the wait is only
// for a slow machine.
void answerAlert(std::optional<AlertSeen>& seen, const std::function<void(QMessageBox&)>& answer, int waitMilliseconds = 5000)
{
    // The callback runs in the alert's own event loop, while the call that opened it is still
    // blocked. It keeps a reference to seen, which must therefore outlive the wait, and a copy of
    // answer. If no alert comes in time, seen stays empty.
    QTimer::singleShot(0, [&seen, answer, waitMilliseconds] {
        QMessageBox* alert = nullptr;
        if (!QTest::qWaitFor([&] { return (alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); },
                waitMilliseconds))
            return;
        AlertSeen found{alert->text(), alert->informativeText(), alert->windowTitle(), {}, linesStandWhole(*alert)};
        for (const QAbstractButton* button : alert->buttons())
            found.buttons.append(button->text());
        // Stored before the answer, which closes the alert and lets the blocked call return.
        seen = found;
        answer(*alert);
    });
}

void expectBusyAlert(const std::optional<AlertSeen>& seen)
{
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->text, QStringLiteral("A conversion is still running"));
    EXPECT_EQ(seen->informativeText, QStringLiteral("Let the conversion finish, or cancel it in the app before quitting."));
    EXPECT_EQ(seen->windowTitle, QStringLiteral("Sorvane"));
    EXPECT_EQ(seen->buttons, QStringList{QStringLiteral("Keep Working")});
    EXPECT_TRUE(seen->informativeWhole);
}

struct GuardCase {
    const char* name;
    bool byClosingTheWindow;
    bool answerWithEscape;
};

class QuitGuard : public AppDelegateTest, public testing::WithParamInterface<GuardCase> {};

TEST_P(QuitGuard, whileBusyShowsTheAlertAndKeepsWorkingThenQuitsWithoutAskingWhenIdle)
{
    AppDelegate& made = launched();
    // Closed after launch, so the file opened next stays in identification and the model is busy
    // until the gate opens.
    gate->open = false;
    made.openUrls({picture(QStringLiteral("held.png"))});
    ASSERT_TRUE(made.model().busy());

    const auto ask = [&] {
        if (GetParam().byClosingTheWindow)
            made.window()->close();
        else
            made.quit();
    };
    std::optional<AlertSeen> seen;
    answerAlert(seen, [](QMessageBox& alert) {
        // Escape works because QMessageBox treats a lone button as its escape button.
        if (GetParam().answerWithEscape)
            QTest::keyClick(&alert, Qt::Key_Escape);
        else
            alert.buttons().front()->click();
    });
    ask();
    expectBusyAlert(seen);
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(made.model().busy());
    EXPECT_TRUE(made.window()->isVisible());

    gate->open = true;
    ASSERT_TRUE(waitUntilIdle());
    std::optional<AlertSeen> seenWhenIdle;
    // Watches 200 ms for an alert that should not come. The 300 ms wait below is longer, so the
    // callback has finished with seenWhenIdle before the variable goes out of scope.
    answerAlert(seenWhenIdle, [](QMessageBox& alert) { alert.buttons().front()->click(); }, 200);
    ask();
    QTest::qWait(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(seenWhenIdle.has_value());
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitGuard,
    testing::Values(GuardCase{"quitItem", false, false}, GuardCase{"quitItemEscape", false, true},
        GuardCase{"closingWithoutTray", true, false}),
    [](const testing::TestParamInfo<GuardCase>& row) { return std::string(row.param.name); });

TEST_F(AppDelegateTest, closingAndOpenConverterShowsTheSameWindowAgain)
{
    AppDelegate& made = launched();
    QMainWindow* window = made.window();
    const QWidget* content = window->centralWidget();
    // Closing an idle window without a tray asks to terminate; here that just adds to the counter,
    // so the window can be opened again. Its content has to be the same widget, not a rebuilt one.
    window->close();
    EXPECT_FALSE(window->isVisible());
    QAction* open = itemNamed(*menuBarMenu(made.menuBar(), QStringLiteral("File")), QStringLiteral("Open Converter"));
    ASSERT_NE(open, nullptr);
    open->trigger();
    EXPECT_EQ(made.window(), window);
    EXPECT_EQ(window->centralWidget(), content);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(AppDelegateTest, hideWithoutATrayMinimisesSoTheWindowStaysReachable)
{
    AppDelegate& made = launched();
    made.hide();
    // Qt still reports a minimised window as visible, so the window state is what tells the two
    // apart.
    EXPECT_TRUE(made.window()->isVisible());
    EXPECT_TRUE(made.window()->windowState() & Qt::WindowMinimized);
}

TEST_F(AppDelegateTest, aTerminationSignalWhileBusyCancelsAndEndsOnceTheBatchStopped)
{
    AppDelegate& made = launched();
    gate->open = false;
    made.openUrls({picture(QStringLiteral("held.png"))});
    ASSERT_TRUE(made.model().busy());
    // Called directly with the signal number; no signal is raised. The cancellation ends the
    // gate's wait, so the batch stops although the gate stays closed.
    made.terminateOnSignal(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminations > 0; }, 10000));
    EXPECT_FALSE(made.model().busy());
    // Longer than the grace time of 300 ms, so a grace timer still running would show as a second
    // termination.
    QTest::qWait(400);
    EXPECT_EQ(terminations, 1);
}

TEST_F(AppDelegateTest, aTerminationSignalEndsAfterTheGraceTimeWhenTheBatchDoesNotStop)
{
    AppDelegate& made = launched();
    gate->open = false;
    // With cancellation ignored the batch cannot stop, which leaves the grace time as the only way
    // to end. TearDown opens the gate afterwards.
    gate->ignoresCancellation = true;
    made.openUrls({picture(QStringLiteral("stuck.png"))});
    ASSERT_TRUE(made.model().busy());
    made.terminateOnSignal(SIGINT);
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminations > 0; }, 10000));
    EXPECT_EQ(terminations, 1);
}

TEST_F(AppDelegateTest, aTerminationSignalWhileIdleEndsAtOnce)
{
    AppDelegate& made = launched();
    made.terminateOnSignal(SIGHUP);
    // No events are processed in between, so the call itself has to terminate.
    EXPECT_EQ(terminations, 1);
}

// ---- About and Help ----

struct AboutCase {
    const char* name;
    BundleVersion version;
    const char* shown;
};

class AboutBox : public AppDelegateTest, public testing::WithParamInterface<AboutCase> {};

TEST_P(AboutBox, showsTheNameTheVersionTheTaglineAndTheMaker)
{
    AppDelegate& made = makeDelegate(GetParam().version);
    made.applicationDidFinishLaunching();
    // about() returns while its box is up, so the box can be read here; a second call reuses it
    // instead of opening another.
    made.about();
    const QMessageBox* box = made.aboutBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("Sorvane"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Version ") + QString::fromUtf8(GetParam().shown)
            + QStringLiteral("\n\n") + productTagline() + QStringLiteral("\nKestrane Software"));
    // The tagline and the other lines read whole, not squeezed into a narrow box.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(made.aboutBox()));
    EXPECT_TRUE(linesStandWhole(*box));
    made.about();
    EXPECT_EQ(made.aboutBox(), box);
}

INSTANTIATE_TEST_SUITE_P(Versions, AboutBox,
    testing::Values(AboutCase{"noVersionValues", {}, "1.0 (1)"},
        AboutCase{"both", {QStringLiteral("2.1"), QStringLiteral("57")}, "2.1 (57)"}),
    [](const testing::TestParamInfo<AboutCase>& row) { return std::string(row.param.name); });

class HelpPage : public AppDelegateTest, public testing::WithParamInterface<bool> {};

TEST_P(HelpPage, opensThePageWithTheDesktopOrDoesNothingWhenItIsMissing)
{
    const bool present = GetParam();
    if (present) {
        QFile page(folder.filePath(QStringLiteral("Help.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html></html>");
    }
    AppDelegate& made = launched();
    UrlRecorder recorder;
    // Takes file URLs away from the desktop, so no browser opens and the request can be inspected.
    // The handler is removed again before recorder goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    const qsizetype windowsBefore = QApplication::topLevelWidgets().size();
    itemNamed(*menuBarMenu(made.menuBar(), QStringLiteral("Help")), QStringLiteral("Sorvane Help"))->trigger();
    QCoreApplication::processEvents();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(recorder.opened,
        present ? QList<QUrl>{QUrl::fromLocalFile(folder.filePath(QStringLiteral("Help.html")))} : QList<QUrl>{});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
}

INSTANTIATE_TEST_SUITE_P(Page, HelpPage, testing::Values(false, true),
    [](const testing::TestParamInfo<bool>& row) { return std::string(row.param ? "present" : "missing"); });

// ---- Later starts ----

struct HandoverCase {
    const char* name;
    LaunchRequest::Action action;
    int fileCount;
    int chooserRuns;
};

class Handover : public AppDelegateTest, public testing::WithParamInterface<HandoverCase> {};

TEST_P(Handover, aLaterStartsRequestReachesTheRunningInstance)
{
    AppDelegate& made = launched();
    // Starts from a closed window, so each kind of request has to bring it back.
    made.window()->close();
    ASSERT_FALSE(made.window()->isVisible());
    terminations = 0;

    QTemporaryDir socketFolder;
    ASSERT_TRUE(socketFolder.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(socketFolder.path()).constData(), 0700), 0);
    const QString socketPath = socketFolder.filePath(QStringLiteral("instance"));
    // A socket path in a folder of its own keeps this test apart from a running copy of the
    // application.
    SingleInstance running(socketPath);
    ASSERT_EQ(running.start({}), SingleInstance::Start::listening);
    QObject::connect(&running, &SingleInstance::requestReceived, &made, &AppDelegate::handleLaunchRequest);

    LaunchRequest request{GetParam().action, {}};
    std::vector<FileUrl> files;
    for (int index = 0; index < GetParam().fileCount; ++index) {
        files.push_back(picture(QStringLiteral("handed-%1.png").arg(index)));
        request.files.append(files.back().path());
    }
    std::atomic<bool> done = false;
    SingleInstance::Start answer = SingleInstance::Start::unavailable;
    // start() waits for the running instance, which answers from this thread's event loop, so the
    // later start needs a thread of its own.
    std::thread later([&] {
        SingleInstance start(socketPath);
        answer = start.start(request);
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
    // Joined before the ASSERT: returning with a joinable thread would end the whole program. The
    // join also makes answer readable here.
    later.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(answer, SingleInstance::Start::handedOver);
    ASSERT_TRUE(QTest::qWaitFor([&] { return made.window()->isVisible(); }, 5000));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(listedUrls(), files);
    // The chooser may open a little after the window shows, so it is awaited first; the exact
    // count then catches a second run.
    if (GetParam().chooserRuns > 0) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser->requests.empty(); }, 5000));
    }
    EXPECT_EQ(static_cast<int>(chooser->requests.size()), GetParam().chooserRuns);
    for (const bool visible : chooser->windowVisibleAtRequest)
        EXPECT_TRUE(visible);
}

INSTANTIATE_TEST_SUITE_P(Requests, Handover,
    testing::Values(HandoverCase{"twoFiles", LaunchRequest::Action::none, 2, 0},
        HandoverCase{"chooseFiles", LaunchRequest::Action::chooseFiles, 0, 1},
        HandoverCase{"openConverter", LaunchRequest::Action::openConverter, 0, 0},
        // A start with nothing to say is how a window closed without a tray comes back.
        HandoverCase{"nothing", LaunchRequest::Action::none, 0, 0}),
    [](const testing::TestParamInfo<HandoverCase>& row) { return std::string(row.param.name); });

} // namespace

#include "AppDelegateTest.moc"

#include "ui/AppDelegate.h"

#include "ui/AppAppearance.h"
#include "ui/AppIcon.h"
#include "ui/ConverterView.h"
#include "ui/CopyOnlyDrops.h"
#include "ui/DialogFileChooser.h"
#include "ui/FileManagerViewer.h"
#include "ui/ProductTagline.h"
#include "ui/WindowPlacement.h"
#include "workflow/ConverterModel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace sorvane {

namespace {

// The Edit menu's items are sent to whichever widget has the keyboard focus, by the name of its slot.
struct EditItem {
    const char* title;
    int key;
    const char* slot;
};

constexpr EditItem editItems[] = {
    {"Undo", Qt::Key_Z, "undo"},
    {"Cut", Qt::Key_X, "cut"},
    {"Copy", Qt::Key_C, "copy"},
    {"Paste", Qt::Key_V, "paste"},
    {"Select All", Qt::Key_A, "selectAll"},
};

bool focusTakes(const char* slot)
{
    const QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    // A masked field keeps its text out of the clipboard; its Cut would only delete the selection.
    if (const auto* field = qobject_cast<const QLineEdit*>(focus); field && field->echoMode() != QLineEdit::Normal
        && (qstrcmp(slot, "cut") == 0 || qstrcmp(slot, "copy") == 0))
        return false;
    const QByteArray signature = QByteArray(slot) + "()";
    return focus->metaObject()->indexOfSlot(signature.constData()) >= 0;
}

void sendToFocus(const char* slot)
{
    if (focusTakes(slot))
        QMetaObject::invokeMethod(QApplication::focusWidget(), slot);
}

QAction* addItem(QMenu& menu, const QString& title, const QKeySequence& key = {})
{
    QAction* item = menu.addAction(title);
    if (!key.isEmpty())
        item->setShortcut(key);
    return item;
}

QKeySequence ctrl(int key)
{
    return QKeySequence(static_cast<int>(Qt::CTRL) | key);
}

// A message box wraps its texts at a narrow width of its own choosing, which breaks our few short lines into
// many. Each line is given the room to stand whole, up to a width that still reads as one box.
void widenMessageBox(QMessageBox& box)
{
    constexpr int widestLine = 520;
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        auto* label = box.findChild<QLabel*>(QLatin1String(name));
        if (!label)
            continue;
        int widest = 0;
        for (const QString& line : label->text().split(u'\n'))
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
        label->setMinimumWidth(std::min(widest + 2, widestLine));
    }
}

// The appearance object owns no menu; a submenu is owned by the menu that shows it.
QMenu* adoptAppearanceMenu(AppAppearance& appearance, QMenu& owner)
{
    QMenu* submenu = appearance.makeMenu().release();
    submenu->setParent(&owner, submenu->windowFlags());
    owner.addMenu(submenu);
    return submenu;
}

} // namespace

AppDelegate::AppDelegate(Setup setup, QObject* parent)
    : QObject(parent)
    , m_settings(setup.settings)
    , m_appearance(setup.appearance)
    , m_version(std::move(setup.version))
    , m_resourcesFolder(std::move(setup.resourcesFolder))
    , m_trayPolicy(setup.tray)
    , m_terminate(std::move(setup.terminate))
    , m_signalGraceMilliseconds(setup.signalGraceMilliseconds)
{
    if (!m_terminate)
        m_terminate = [] { QCoreApplication::quit(); };
    std::shared_ptr<FileChooser> chooser = std::move(setup.chooser);
    if (!chooser)
        chooser = std::make_shared<DialogFileChooser>([this]() -> QWidget* { return m_window.get(); });
    std::shared_ptr<FileViewer> viewer = std::move(setup.viewer);
    if (!viewer)
        viewer = std::make_shared<FileManagerViewer>();
    m_model = std::make_unique<ConverterModel>(std::move(chooser), std::move(viewer), std::move(setup.backend));

    // Whatever the drag's source offers, what is dropped here is copied, never moved.
    CopyOnlyDrops::install();

    // Closing the window leaves the application running; whether closing quits is decided in the window's
    // close event, where the quit guard can refuse it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::commitDataRequest, this, &AppDelegate::commitData,
            Qt::DirectConnection);
        // The session must not start the program again at the next login: a batch is no state to restore.
        connect(application, &QGuiApplication::saveStateRequest, this,
            [](QSessionManager& manager) { manager.setRestartHint(QSessionManager::RestartNever); },
            Qt::DirectConnection);
        connect(application, &QCoreApplication::aboutToQuit, this, &AppDelegate::saveFrame);
    }
}

AppDelegate::~AppDelegate()
{
    saveFrame();
    delete m_tray;
    m_tray = nullptr;
}

QMessageBox* AppDelegate::aboutBox() const noexcept
{
    return m_aboutBox.data();
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_appearance.apply();
    installMenus();
    installTray();
    if (!m_settings.contains(firstUseKey.toString()))
        m_settings.setValue(firstUseKey.toString(), true);
    m_ready = true;
    const std::vector<FileUrl> urls = std::exchange(m_pending, {});
    // The menu bar lives in the window here, so a launch always shows it, with or without files.
    showConverter();
    if (!urls.empty())
        m_model->addFiles(urls);
}

void AppDelegate::openUrls(const std::vector<FileUrl>& urls)
{
    if (!m_ready) {
        m_pending.insert(m_pending.end(), urls.begin(), urls.end());
        return;
    }
    showConverter();
    m_model->addFiles(urls);
}

void AppDelegate::handleLaunchRequest(const LaunchRequest& request)
{
    if (!request.files.isEmpty()) {
        std::vector<FileUrl> urls;
        urls.reserve(static_cast<std::size_t>(request.files.size()));
        for (const QString& path : request.files)
            urls.push_back(FileUrl::fromPath(path));
        openUrls(urls);
    }
    switch (request.action) {
    case LaunchRequest::Action::chooseFiles:
        chooseFiles();
        return;
    case LaunchRequest::Action::openConverter:
        showConverter();
        return;
    case LaunchRequest::Action::none:
        if (request.files.isEmpty())
            showConverter();
        return;
    }
}

bool AppDelegate::applicationShouldTerminate()
{
    if (!m_model->busy())
        return true;
    showBusyAlert();
    return false;
}

void AppDelegate::showBusyAlert()
{
    if (QMessageBox* open = m_busyAlert.data()) {
        open->raise();
        open->activateWindow();
        return;
    }
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Sorvane"), QStringLiteral("A conversion is still running"),
        QMessageBox::NoButton, m_window && m_window->isVisible() ? m_window.get() : nullptr);
    alert.setTextFormat(Qt::PlainText);
    alert.setInformativeText(QStringLiteral("Let the conversion finish, or cancel it in the app before quitting."));
    QPushButton* keepWorking = alert.addButton(QStringLiteral("Keep Working"), QMessageBox::AcceptRole);
    alert.setDefaultButton(keepWorking);
    alert.setEscapeButton(keepWorking);
    widenMessageBox(alert);
    alert.setWindowModality(Qt::ApplicationModal);
    m_busyAlert = &alert;
    alert.exec();
}

std::unique_ptr<QMenu> AppDelegate::makeTrayMenu()
{
    auto menu = std::make_unique<QMenu>();
    connect(addItem(*menu, QStringLiteral("Choose Files…")), &QAction::triggered, this, &AppDelegate::chooseFiles);
    connect(addItem(*menu, QStringLiteral("Open Converter")), &QAction::triggered, this, &AppDelegate::showConverter);
    adoptAppearanceMenu(m_appearance, *menu);
    menu->addSeparator();
    // A tray adds no Quit of its own, as a dock does, so the menu ends with ours.
    connect(addItem(*menu, QStringLiteral("Quit Sorvane")), &QAction::triggered, this, &AppDelegate::quit);
    return menu;
}

void AppDelegate::installMenus()
{
    if (m_menuBar)
        return;
    m_ownedMenuBar = std::make_unique<QMenuBar>();
    m_menuBar = m_ownedMenuBar.get();

    // Desktops here show an untitled menu as an empty slot, so the application menu carries the name.
    QMenu* application = m_menuBar->addMenu(QStringLiteral("Sorvane"));
    connect(addItem(*application, QStringLiteral("About Sorvane")), &QAction::triggered, this, &AppDelegate::about);
    adoptAppearanceMenu(m_appearance, *application);
    application->addSeparator();
    connect(addItem(*application, QStringLiteral("Hide Sorvane"), ctrl(Qt::Key_H)), &QAction::triggered, this,
        &AppDelegate::hide);
    connect(addItem(*application, QStringLiteral("Quit Sorvane"), ctrl(Qt::Key_Q)), &QAction::triggered, this,
        &AppDelegate::quit);

    QMenu* file = m_menuBar->addMenu(QStringLiteral("File"));
    connect(addItem(*file, QStringLiteral("Choose Files…"), ctrl(Qt::Key_O)), &QAction::triggered, this,
        &AppDelegate::chooseFiles);
    connect(addItem(*file, QStringLiteral("Open Converter"), ctrl(Qt::Key_1)), &QAction::triggered, this,
        &AppDelegate::showConverter);

    QMenu* edit = m_menuBar->addMenu(QStringLiteral("Edit"));
    std::vector<std::pair<QAction*, const char*>> editActions;
    for (const EditItem& item : editItems) {
        QAction* action = addItem(*edit, QString::fromLatin1(item.title), ctrl(item.key));
        const char* slot = item.slot;
        connect(action, &QAction::triggered, this, [slot] { sendToFocus(slot); });
        editActions.emplace_back(action, slot);
    }
    // An item the focused widget cannot take is shown disabled.
    const auto updateEditItems = [editActions] {
        for (const auto& [action, slot] : editActions)
            action->setEnabled(focusTakes(slot));
    };
    // Tied to the Edit menu, which owns the items: a focus change while the window and its menus are being
    // destroyed (an open About box going with them) must not reach items already gone.
    connect(edit, &QMenu::aboutToShow, edit, updateEditItems);
    if (auto* widgets = qobject_cast<QApplication*>(QCoreApplication::instance()))
        connect(widgets, &QApplication::focusChanged, edit, updateEditItems);
    updateEditItems();

    QMenu* helpMenu = m_menuBar->addMenu(QStringLiteral("Help"));
    connect(addItem(*helpMenu, QStringLiteral("Sorvane Help")), &QAction::triggered, this, &AppDelegate::help);
}

void AppDelegate::installTray()
{
    if (m_tray || m_trayPolicy == Tray::never || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    // Built once: a status-notifier host reads the menu over D-Bus and may never announce that it shows it,
    // so a menu made afresh for each showing could be missed.
    m_trayMenu = makeTrayMenu();
    m_tray = new QSystemTrayIcon(appIcon(), this);
    m_tray->setToolTip(QStringLiteral("Sorvane"));
    m_tray->setContextMenu(m_trayMenu.get());
    m_tray->show();
}

void AppDelegate::makeWindow()
{
    installMenus();
    m_window = std::make_unique<QMainWindow>();
    m_window->setWindowTitle(QStringLiteral("Sorvane"));
    m_window->setWindowIcon(appIcon());
    if (m_ownedMenuBar)
        m_window->setMenuBar(m_ownedMenuBar.release());
    m_window->setCentralWidget(new ConverterView(*m_model));
    placeWindow();
    m_window->installEventFilter(this);
}

void AppDelegate::placeWindow()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const std::optional<QRect> area = screen ? std::optional(screen->availableGeometry()) : std::nullopt;
    // The frame is not known before the window is shown; the window is placed again once it is (below).
    const std::optional<WindowPlacement> placement =
        area ? std::optional(WindowPlacement::fitted(*area, QMargins())) : std::nullopt;
    // The minimum never exceeds the screen, or a small screen could not hold the window at all.
    m_window->setMinimumSize(placement ? placement->minimum : WindowPlacement::least);
    m_placeWhenFramed = area.has_value();

    const QByteArray saved = m_settings.value(frameKey.toString()).toByteArray();
    if (!saved.isEmpty() && m_window->restoreGeometry(saved))
        return;
    if (!placement) {
        m_window->resize(WindowPlacement::content);
        return;
    }
    m_fittedFrame = true;
    const QRect placed = WindowPlacement::centred(placement->size, *area, QMargins());
    m_window->resize(placed.size());
    m_window->move(placed.topLeft());
}

void AppDelegate::placeFramedWindow()
{
    if (!m_placeWhenFramed || !m_window || !m_window->isVisible())
        return;
    const QRect content = m_window->geometry();
    const QRect outer = m_window->frameGeometry();
    const QMargins frame(content.left() - outer.left(), content.top() - outer.top(), outer.right() - content.right(),
        outer.bottom() - content.bottom());
    if (frame.isNull())
        return;
    m_placeWhenFramed = false;
    const QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const WindowPlacement placement = WindowPlacement::fitted(area, frame);
    m_window->setMinimumSize(placement.minimum);
    const QRect placed = m_fittedFrame ? WindowPlacement::centred(placement.size, area, frame)
                                       : WindowPlacement::keptInside(content, area, frame);
    if (placed == content)
        return;
    // Moved by its frame's corner, which window managers place as asked; a window placed by its content
    // alone may be put where its frame was meant to go.
    m_window->resize(placed.size());
    m_window->move(placed.topLeft() - QPoint(frame.left(), frame.top()));
}

void AppDelegate::saveFrame()
{
    if (m_window)
        m_settings.setValue(frameKey.toString(), m_window->saveGeometry());
}

void AppDelegate::showConverter()
{
    if (!m_window)
        makeWindow();
    m_settings.setValue(firstUseKey.toString(), true);
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    placeFramedWindow();
    // The window manager may refuse to hand over the focus; bringing the window up is all that can be asked.
    m_window->raise();
    m_window->activateWindow();
}

void AppDelegate::chooseFiles()
{
    showConverter();
    m_model->chooseFiles();
}

void AppDelegate::quit()
{
    if (!applicationShouldTerminate())
        return;
    saveFrame();
    m_terminate();
}

void AppDelegate::hide()
{
    if (!m_window)
        return;
    saveFrame();
    // Without a tray a hidden window could not be reached again, so it goes to the task bar instead.
    if (m_tray)
        m_window->hide();
    else
        m_window->showMinimized();
}

void AppDelegate::about()
{
    if (QMessageBox* open = m_aboutBox.data()) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    auto* box = new QMessageBox(m_window.get());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("About Sorvane"));
    box->setIconPixmap(appIcon().pixmap(64, 64));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Sorvane"));
    box->setInformativeText(QStringLiteral("Version ") + aboutVersionText(m_version) + QStringLiteral("\n\n")
        + productTagline() + u'\n' + QStringLiteral("Kestrane Software"));
    box->setStandardButtons(QMessageBox::Ok);
    widenMessageBox(*box);
    box->setWindowModality(Qt::NonModal);
    m_aboutBox = box;
    box->show();
}

void AppDelegate::help()
{
    if (!m_resourcesFolder)
        return;
    const QString page = m_resourcesFolder->appendingPathComponent(QStringLiteral("Help.html")).path();
    if (!QFileInfo(page).isFile())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window.get())
        return QObject::eventFilter(watched, event);
    // The window manager frames a new window a moment after it is shown and then moves it.
    if (m_placeWhenFramed && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        QMetaObject::invokeMethod(this, &AppDelegate::placeFramedWindow, Qt::QueuedConnection);
    if (event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    saveFrame();
    // With a tray the window only hides and the tray brings it back.
    if (m_tray || m_terminating)
        return false;
    // Without one, a closed window would leave a process nobody can reach, so closing quits, through the guard.
    if (!applicationShouldTerminate()) {
        event->ignore();
        return true;
    }
    QMetaObject::invokeMethod(this, [this] { m_terminate(); }, Qt::QueuedConnection);
    return false;
}

void AppDelegate::commitData(QSessionManager& manager)
{
    manager.setRestartHint(QSessionManager::RestartNever);
    if (!m_model->busy())
        return;
    // Logging out mid-batch would leave half-written outputs behind; the session is asked to wait instead.
    if (manager.allowsInteraction()) {
        manager.cancel();
        showBusyAlert();
        manager.release();
    }
}

void AppDelegate::terminateOnSignal(int signalNumber)
{
    Q_UNUSED(signalNumber);
    if (m_terminating) {
        // A second signal is an insistence: end now.
        finishTermination();
        return;
    }
    m_terminating = true;
    if (!m_model->busy()) {
        finishTermination();
        return;
    }
    // The rollback removes what the batch already wrote; it runs in the model's tasks and ends when busy clears.
    connect(m_model.get(), &ConverterModel::busyChanged, this, [this] {
        if (!m_model->busy())
            finishTermination();
    });
    m_terminationDeadline = new QTimer(this);
    m_terminationDeadline->setSingleShot(true);
    connect(m_terminationDeadline, &QTimer::timeout, this, &AppDelegate::finishTermination);
    m_terminationDeadline->start(m_signalGraceMilliseconds);
    m_model->cancel();
}

void AppDelegate::finishTermination()
{
    if (m_terminationFinished)
        return;
    m_terminationFinished = true;
    if (m_terminationDeadline)
        m_terminationDeadline->stop();
    disconnect(m_model.get(), &ConverterModel::busyChanged, this, nullptr);
    m_terminating = true;
    if (QMessageBox* alert = m_busyAlert.data())
        alert->done(0);
    saveFrame();
    m_terminate();
}

} // namespace sorvane

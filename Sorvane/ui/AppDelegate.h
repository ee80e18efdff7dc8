#pragma once

#include "platform/FileUrl.h"
#include "ui/BundleVersion.h"
#include "ui/LaunchRequest.h"
#include "workflow/ConverterBackend.h"

#include <QObject>
#include <QPointer>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMainWindow;
class QMenu;
class QMenuBar;
class QRect;
class QMessageBox;
class QSessionManager;
class QSettings;
class QSystemTrayIcon;
class QTimer;

namespace sorvane {

class AppAppearance;
class ConverterModel;
class FileChooser;
class FileViewer;

// Everything of the application that is not the converter window's content: the one converter model, the
// window that shows it (made at the first showing and kept until the process ends, also while closed), the
// menu bar, the tray menu, files opened with the application, the guard against quitting while a batch runs,
// the About box and the Help page. Lives on the main thread.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    // Whether a tray icon may be shown. Only where the desktop has a tray; tests and benchmarks ask for none.
    enum class Tray { whenAvailable, never };

    struct Setup {
        // The user's settings: the first-use flag and the saved window frame.
        QSettings& settings;
        AppAppearance& appearance;
        ConverterBackend backend = ConverterBackend::system();
        // The open dialogs and the reveal the model is given; a Qt file dialog and the file manager when none.
        std::shared_ptr<FileChooser> chooser = nullptr;
        std::shared_ptr<FileViewer> viewer = nullptr;
        BundleVersion version = {};
        // Where the Help page is looked for; no Help page without one.
        std::optional<FileUrl> resourcesFolder = std::nullopt;
        Tray tray = Tray::whenAvailable;
        // Ends the event loop once quitting was allowed; the application's quit when none.
        std::function<void()> terminate = nullptr;
        // How long a termination signal waits for a cancelled batch to roll back before the process ends.
        int signalGraceMilliseconds = 10000;
    };

    // The settings key of the flag that records that the converter window was shown.
    static constexpr QStringView firstUseKey = u"hasShownFirstUseConverter";
    // The settings key of the window's saved frame.
    static constexpr QStringView frameKey = u"SorvaneMain";

    explicit AppDelegate(Setup setup, QObject* parent = nullptr);
    ~AppDelegate() override;

    ConverterModel& model() const noexcept { return *m_model; }
    // None until the window was first shown.
    QMainWindow* window() const noexcept { return m_window.get(); }
    QMenuBar& menuBar() const noexcept { return *m_menuBar; }
    // None where no tray icon is shown.
    QSystemTrayIcon* trayIcon() const noexcept { return m_tray; }
    bool ready() const noexcept { return m_ready; }
    const std::vector<FileUrl>& pending() const noexcept { return m_pending; }
    // The About box while it is open.
    QMessageBox* aboutBox() const noexcept;

    // Applies the stored appearance, builds the menus (and the tray icon), writes the first-use flag when it
    // was never written, becomes ready and shows the window, handing the files that arrived meanwhile to the
    // model in one call.
    void applicationDidFinishLaunching();

    // Files opened with the application: kept until launching finished, then shown in the window.
    void openUrls(const std::vector<FileUrl>& urls);
    // What a later start of the program asked for: its files, then its action. A start with neither brings
    // the window back, as that is the one way to reach a window closed without a tray.
    void handleLaunchRequest(const LaunchRequest& request);

    // The quit guard: true when idle; while a batch runs, explains with an alert why not and answers false.
    bool applicationShouldTerminate();

    // The tray's menu: "Choose Files…", "Open Converter", an Appearance menu, a separator and "Quit Sorvane".
    std::unique_ptr<QMenu> makeTrayMenu();

    // ---- Menu actions ----
    void showConverter();
    void chooseFiles();
    void quit();
    void hide();
    void about();
    void help();

    // A termination signal arrived: cancel what runs, give the rollback a bounded time, then end.
    void terminateOnSignal(int signalNumber);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void installMenus();
    void installTray();
    void makeWindow();
    void placeWindow();
    void placeFramedWindow();
    void saveFrame();
    void showBusyAlert();
    void commitData(QSessionManager& manager);
    void finishTermination();

    QSettings& m_settings;
    AppAppearance& m_appearance;
    std::unique_ptr<ConverterModel> m_model;
    std::unique_ptr<QMainWindow> m_window;
    std::vector<FileUrl> m_pending;
    bool m_ready = false;
    // The window's frame is known only once the window manager has framed it: until then, and once after,
    // the window is placed again so that the frame fits the screen too. Centred when it was fitted rather
    // than restored.
    bool m_placeWhenFramed = false;
    bool m_fittedFrame = false;
    BundleVersion m_version;
    std::optional<FileUrl> m_resourcesFolder;
    Tray m_trayPolicy;
    std::function<void()> m_terminate;
    int m_signalGraceMilliseconds;

    // Until the window exists the menu bar is ours; the window then owns it.
    std::unique_ptr<QMenuBar> m_ownedMenuBar;
    QMenuBar* m_menuBar = nullptr;
    std::unique_ptr<QMenu> m_appMenu;
    std::unique_ptr<QMenu> m_trayMenu;
    QSystemTrayIcon* m_tray = nullptr;
    QPointer<QMessageBox> m_aboutBox;
    QPointer<QMessageBox> m_busyAlert;
    QTimer* m_terminationDeadline = nullptr;
    bool m_terminating = false;
    bool m_terminationFinished = false;
};

} // namespace sorvane

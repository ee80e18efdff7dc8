#pragma once

#include "workflow/FileChooser.h"

#include <QSize>

#include <functional>

class QFileDialog;
class QWidget;

namespace sorvane {

// The model's open dialog as a Qt file dialog: several existing files, or one folder with the accept label
// the model asks for. Only one dialog runs at a time; while it runs its nested event loop still delivers the
// tray menu and a second start's request, so a second request is answered as cancelled instead of stacking
// another dialog over the first.
class DialogFileChooser final : public FileChooser {
public:
    // `parent` (which may be null) is the window the dialog is centred on; it is looked up at each run, as
    // the window may be made after the chooser.
    using ParentLookup = std::function<QWidget*()>;
    explicit DialogFileChooser(ParentLookup parent = {});

    std::optional<std::vector<FileUrl>> run(const FileChooserRequest& request) override;

    // The size a dialog opens at, where the screen has room for it.
    static constexpr QSize preferredSize{900, 560};

    // Sets the dialog's title, modes, labels and size from the request. Kept apart so the settings can be
    // looked at without running a dialog.
    static void configure(QFileDialog& dialog, const FileChooserRequest& request);

    bool running() const noexcept { return m_running; }

private:
    ParentLookup m_parent;
    bool m_running = false;
};

} // namespace sorvane

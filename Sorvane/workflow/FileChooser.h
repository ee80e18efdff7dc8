#pragma once

#include "platform/FileUrl.h"

#include <QString>

#include <optional>
#include <vector>

namespace sorvane {

// What the model asks of a modal open dialog. The window supplies the real one (a file dialog); the tests
// script their own.
struct FileChooserRequest {
    QString title;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool canCreateDirectories = false;
    bool allowsMultipleSelection = false;
    // The accept button's label; empty leaves the dialog's own.
    QString prompt;
};

class FileChooser {
public:
    virtual ~FileChooser() = default;

    // Runs the dialog modally and answers the chosen items in the dialog's order, or none when the user
    // cancelled. A folder chooser answers at most one item.
    virtual std::optional<std::vector<FileUrl>> run(const FileChooserRequest& request) = 0;
};

} // namespace sorvane

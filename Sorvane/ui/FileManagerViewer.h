#pragma once

#include "workflow/FileViewer.h"

#include <memory>

namespace sorvane {

class FileManagerReveal;

// The model's viewer as the desktop's file manager: the saved outputs are shown selected there, or their
// folders opened when no file manager answers. Returns at once, as the model expects.
class FileManagerViewer final : public FileViewer {
public:
    FileManagerViewer();
    explicit FileManagerViewer(std::unique_ptr<FileManagerReveal> reveal);
    ~FileManagerViewer() override;

    void reveal(const std::vector<FileUrl>& files) override;

private:
    std::unique_ptr<FileManagerReveal> m_reveal;
};

} // namespace sorvane

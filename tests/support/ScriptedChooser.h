#pragma once

#include "platform/FileUrl.h"
#include "workflow/FileChooser.h"
#include "workflow/FileViewer.h"

#include <deque>
#include <optional>
#include <vector>

namespace sorvane::test {

// A file chooser that records what it was asked and gives the answers queued for it, one per dialog; with
// none left it answers as a cancelled dialog.
class ScriptedChooser final : public FileChooser {
public:
    std::optional<std::vector<FileUrl>> run(const FileChooserRequest& request) override
    {
        requests.push_back(request);
        if (answers.empty())
            return std::nullopt;
        std::optional<std::vector<FileUrl>> answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::deque<std::optional<std::vector<FileUrl>>> answers;
    std::vector<FileChooserRequest> requests;
};

// A file viewer that records every reveal.
class RecordingViewer final : public FileViewer {
public:
    void reveal(const std::vector<FileUrl>& files) override { revealed.push_back(files); }
    std::vector<std::vector<FileUrl>> revealed;
};

} // namespace sorvane::test

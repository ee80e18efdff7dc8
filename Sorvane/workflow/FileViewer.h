#pragma once

#include "platform/FileUrl.h"

#include <vector>

namespace sorvane {

// Shows files selected in the user's file manager. It returns at once; the showing happens asynchronously.
class FileViewer {
public:
    virtual ~FileViewer() = default;
    virtual void reveal(const std::vector<FileUrl>& files) = 0;
};

} // namespace sorvane

#pragma once

#include "platform/FileUrl.h"

#include <optional>

namespace sorvane {

// The application's resources folder: $SORVANE_RESOURCES when set, else share/sorvane beside the folder
// that holds the running program (the build tree has the same layout as an installation). None when
// neither exists.
std::optional<FileUrl> resourcesFolder();

} // namespace sorvane

#pragma once

#include <QString>

namespace sorvane {

// The one-line description under the window's title and in the About box.
QString productTagline();

} // namespace sorvane

#pragma once

#include <QPalette>

namespace sorvane::test {

// The application's palette before any test changed the look, recorded by the test program's entry.
const QPalette& startupPalette();

} // namespace sorvane::test

#pragma once

#include <QString>

namespace sorvane::test {

// Fills in what every test program needs from its environment when nobody set it: the offscreen platform
// (tests never need a display) and the source and build trees (the shared fixtures lie beside the sources).
// CTest cannot hand these on itself: gtest_discover_tests passes only the first entry of a list-valued
// ENVIRONMENT property, and listing the tests at build time runs the programs outside CTest altogether.
// A variable that is already set wins. Call it first thing in main, before any application object exists.
void prepareTestEnvironment();

// A file of the shared real-world fixtures, which lie beside the source tree (or, for a source tree that is a
// worktree one level further down, beside the folder that holds it).
QString sharedFixturePath(const QString& relative);

} // namespace sorvane::test

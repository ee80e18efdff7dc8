#pragma once

#include <QString>

namespace sorvane::test {

// Fills in what every test program needs from its environment when nobody set it: the offscreen platform
// (tests never need a display) and the source and build trees (the fixtures lie in the source tree).
// CTest cannot hand these on itself: gtest_discover_tests passes only the first entry of a list-valued
// ENVIRONMENT property, and listing the tests at build time runs the programs outside CTest altogether.
// A variable that is already set wins. Call it first thing in main, before any application object exists.
void prepareTestEnvironment();

// A file of the project's real-world fixtures in tests/fixtures of the source tree. A fixture that is not there
// fails the calling test with its path; the path is returned all the same.
QString fixturePath(const QString& relative);

} // namespace sorvane::test

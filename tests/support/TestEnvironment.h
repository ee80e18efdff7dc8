#pragma once

#include <QString>
#include <QStringList>

namespace sorvane::test {

// Fills in what every test program needs from its environment when nobody set it: the offscreen platform
// (tests never need a display) and the source and build trees (the fixtures lie in the source tree).
// CTest cannot hand these on itself: gtest_discover_tests passes only the first entry of a list-valued
// ENVIRONMENT property, and listing the tests at build time runs the programs outside CTest altogether.
// A variable that is already set wins. Call it first thing in main, before any application object exists.
void prepareTestEnvironment();

// The environment the tests start the project's own programs with (sorvane-bench, sorvane-textutil), before
// the extra entries: the offscreen platform and the tests' cache folder in the build tree. fontconfig and the
// media listings keep their caches there; a program started for an ordinary user with neither HOME nor a cache
// folder has no writable cache, and fontconfig then says so on standard error, which the tests read.
QStringList programEnvironment(const QStringList& extra = {});

// A file of the project's real-world fixtures in tests/fixtures of the source tree. A fixture that is not there
// fails the calling test with its path; the path is returned all the same.
QString fixturePath(const QString& relative);

} // namespace sorvane::test

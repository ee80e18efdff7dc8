#pragma once

#include <QString>

#include <optional>

namespace sorvane {

// The version values the program was built with: the short version (the project's "2.1") and the build
// number ("57"). Either may be missing, in a build that was not given it.
struct BundleVersion {
    std::optional<QString> shortVersion;
    std::optional<QString> build;

    // The values compiled into this program.
    static BundleVersion ofThisBuild();
};

// The version as the About box shows it: "2.1 (57)", with "1.0" and "1" for values missing or empty.
QString aboutVersionText(const BundleVersion& version);

} // namespace sorvane

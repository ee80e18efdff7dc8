#pragma once

#include "platform/FileUrl.h"

#include <chrono>
#include <cstdint>

namespace sorvane {

// What an original looked like when it was taken in: its size, modification time and file identity. A later
// version that differs in any of them means the file changed meanwhile (also when it was replaced by
// another file of the same name and size).
struct SourceVersion {
    using Time = std::chrono::sys_time<std::chrono::nanoseconds>;

    // The stand-in for a missing modification time: a date no real file carries.
    static constexpr Time distantPast = Time(std::chrono::nanoseconds(INT64_MIN));

    std::uint64_t size = 0;
    Time modified = distantPast;
    // The inode, and the device of the file system that holds it.
    std::uint64_t fileNumber = 0;
    std::uint64_t volumeNumber = 0;

    // The version of the file the path names, symbolic links followed, so that a change to a linked original
    // (or a link pointed elsewhere) is seen. Throws the POSIX error when the attributes cannot be read (a
    // missing file, a dangling link, no permission).
    static SourceVersion of(const FileUrl& url);

    friend bool operator==(const SourceVersion&, const SourceVersion&) = default;
};

} // namespace sorvane

/*
 * Fills a snapshot from a single stat call, so its size, time and identity all describe the same
 * file.
 */
#include "conversion/SourceVersion.h"

#include "platform/PosixError.h"

#include <sys/stat.h>

namespace sorvane {

SourceVersion SourceVersion::of(const FileUrl& url)
{
    struct stat status {};
    if (::stat(url.nativePath().constData(), &status) != 0)
        throwPosixError();
    SourceVersion version;
    version.size = static_cast<std::uint64_t>(status.st_size);
    // The nanosecond part is added so that writes within one second can still differ: 5 s and 20
    // ns give 5000000020.
    version.modified = Time(std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec));
    version.fileNumber = static_cast<std::uint64_t>(status.st_ino);
    version.volumeNumber = static_cast<std::uint64_t>(status.st_dev);
    return version;
}

} // namespace sorvane

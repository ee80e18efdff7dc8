#pragma once

#include "media/MediaConverter.h"
#include "platform/FileUrl.h"

#include <QString>

#include <optional>

namespace sorvane {

// What ffmpeg lists, kept across runs in the user's cache folder, so that a later process need not run the
// listings again. It stays a cache: an entry serves only the very program file it was listed from (its
// path with symbolic links followed, device, inode, size, modification and change times), and a file that
// is missing, foreign, oversized, malformed or altered is a miss, never an error and never a result. What
// it holds is only ever compared with names; nothing in it reaches a command line or a path.
namespace MediaCapabilityCache {

// The identity of one program file, as one text; equal texts name the same unchanged file.
struct ToolIdentity {
    QString key;
    friend bool operator==(const ToolIdentity&, const ToolIdentity&) = default;
};

// Reads the program's file attributes; throws the POSIX error when they cannot be read.
ToolIdentity identify(const FileUrl& program);

// The folder the listings are kept in: "sorvane" in the user's cache folder ($XDG_CACHE_HOME when it is an
// absolute path, else $HOME/.cache); empty, and so no cache, when neither names an absolute path.
QString defaultFolder();

// The listings kept for the program in the folder, or none.
std::optional<MediaConverter::Capabilities> load(const QString& folder, const ToolIdentity& tool);

// Keeps the listings for the program, first among at most four programs, by writing a new file beside the
// old one and renaming it into place, so that a reader sees the old file or the new one whole. Creates the
// folder (mode 0700) when it is missing; does nothing in a folder or over a file that is not the user's
// own or that others may write. Failures are ignored: the listings then simply run again next time.
void store(const QString& folder, const ToolIdentity& tool, const MediaConverter::Capabilities& capabilities) noexcept;

} // namespace MediaCapabilityCache

} // namespace sorvane

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace sorvane {

// What one start of the program asks for: the files it was given to open, and what the desktop entry's two
// actions ask (the same as the tray menu's "Choose Files…" and "Open Converter"). A second start hands its
// request to the running instance, encoded by `encodeLaunchRequest`, and exits.
//
// Command line: sorvane [--choose-files | --open-converter] [--] [file ...]
//   --choose-files    show the converter window, then the file chooser
//   --open-converter  show the converter window
//   --                every argument after it is a file, even one that begins with "-"
struct LaunchRequest {
    enum class Action { none, chooseFiles, openConverter };

    Action action = Action::none;
    // Absolute paths as FileUrl::path() holds them (any bytes, also those that are not UTF-8), in the order
    // given and as typed: a ".." is left for the kernel, which alone knows what it names past a linked folder.
    QStringList files;

    friend bool operator==(const LaunchRequest&, const LaunchRequest&) = default;
};

struct LaunchArguments {
    // Set when the arguments were understood.
    std::optional<LaunchRequest> request;
    // Otherwise what was wrong, e.g. "unknown option --help".
    QString error;
};

// Reads the program's arguments after its name (the toolkit has already taken out its own options). Relative
// paths are made absolute against `workingDirectory`, the starting program's own, because the running
// instance that may receive them has another. When both actions are given, choosing files wins, as it shows
// the window too.
LaunchArguments parseLaunchArguments(const QStringList& arguments, const QString& workingDirectory);

// The request as it travels to the running instance: a few lines of plain text, paths percent-encoded from
// their bytes on disk, so any file name survives, line breaks included.
QByteArray encodeLaunchRequest(const LaunchRequest& request);

// The receiver reads at most this much from one sender; a longer message is refused as a whole.
inline constexpr qsizetype maximumEncodedLaunchRequestSize = 16 * 1024 * 1024;

// The request back, or none for anything that is not exactly what `encodeLaunchRequest` writes: another
// program may write to the channel, so nothing it sends is half taken.
std::optional<LaunchRequest> decodeLaunchRequest(QByteArrayView message);

} // namespace sorvane

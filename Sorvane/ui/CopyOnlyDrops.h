#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>

namespace sorvane {

// The program only ever copies what is dropped on it, and the drag's source must learn so: a source told that
// its files were moved deletes the originals. The toolkit answers a drop with one of the actions the source
// offered, so a drag offered only as a move (a file manager's Shift-drag) would be answered as a move. On X11
// a drag's proposed move is therefore read as a proposed copy before the toolkit sees it, and the answer the
// source gets is a copy; where that cannot be done, the drop zone refuses a drag it could take only as a move.
class CopyOnlyDrops final : public QAbstractNativeEventFilter {
public:
    // The X atoms of the drag-and-drop messages and actions involved.
    struct Atoms {
        std::uint32_t position = 0;
        std::uint32_t move = 0;
        std::uint32_t copy = 0;
    };

    explicit CopyOnlyDrops(const Atoms& atoms);

    // Installs one filter on the application when it runs on X11; elsewhere it does nothing.
    static void install();

    // The action to read from a message of `messageType` that proposes `action`: a proposed move, in a
    // drag's position message, is read as a copy; everything else as it is.
    static std::uint32_t actionToRead(std::uint32_t messageType, std::uint32_t action, const Atoms& atoms);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    Atoms m_atoms;
};

} // namespace sorvane

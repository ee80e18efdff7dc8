#include "ui/CopyOnlyDrops.h"

#include <gtest/gtest.h>

using namespace sorvane;

// A drag's position message that proposes a move is read as proposing a copy; any other message or action is
// read as it is, so drops keep working and only the move is never answered.
TEST(CopyOnlyDropsTest, ReadsAProposedMoveAsACopy)
{
    const CopyOnlyDrops::Atoms atoms{.position = 301, .move = 402, .copy = 403};
    constexpr std::uint32_t link = 404;
    constexpr std::uint32_t ask = 405;
    constexpr std::uint32_t drop = 302;
    struct Row {
        std::uint32_t message;
        std::uint32_t action;
        std::uint32_t read;
    };
    for (const Row& row : {Row{atoms.position, atoms.move, atoms.copy}, Row{atoms.position, atoms.copy, atoms.copy},
             Row{atoms.position, link, link}, Row{atoms.position, ask, ask}, Row{drop, atoms.move, atoms.move}}) {
        EXPECT_EQ(CopyOnlyDrops::actionToRead(row.message, row.action, atoms), row.read)
            << row.message << " " << row.action;
    }
}

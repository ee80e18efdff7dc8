#include "conversion/PageSelection.h"

#include "platform/ConversionError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace sorvane {
namespace {

constexpr std::int64_t largestCount = std::numeric_limits<std::int64_t>::max();

std::string malformed(const char* pageCount)
{
    return std::string("Enter pages such as 1, 3-5, using page numbers from 1 to ") + pageCount + ".";
}

const std::string outside = "The page range is outside this document.";

struct SelectionCase {
    const char16_t* text;
    std::int64_t pageCount;
    std::vector<std::int64_t> expected; // the indices when the selection is accepted
    std::string message;                // the error's exact text when it is refused, else empty
};

TEST(PageSelectionTest, ResolvesOrRefusesEverySelection)
{
    const SelectionCase cases[] = {
        // Blank selections mean every page; both white space and line breaks count as blank.
        {u"", 4, {0, 1, 2, 3}, ""},
        {u"  \n\t \r\n ", 4, {0, 1, 2, 3}, ""},
        {u"\u000B\u000C\u0085\u2028\u2029\u00A0\u3000", 4, {0, 1, 2, 3}, ""},
        {u"", 0, {}, ""},
        {u" \n ", 0, {}, ""},
        // Accepted selections are ascending and without duplicates.
        {u"3, 1, 3, 2-3", 5, {0, 1, 2}, ""},
        {u"4-5, 1-4", 5, {0, 1, 2, 3, 4}, ""},
        {u" 2 , 4 ", 5, {1, 3}, ""},
        {u"+2", 5, {1}, ""},
        {u"2-+3", 5, {1, 2}, ""},
        {u"5-5", 5, {4}, ""},
        {u"\t1-2\t", 2, {0, 1}, ""},
        // Both ends of a range are checked before anything is added, so a huge count costs nothing.
        {u"9223372036854775806-9223372036854775807", largestCount, {largestCount - 2, largestCount - 1}, ""},
        // The first part of a piece, and the shape of the piece, fail with the page numbers message.
        {u"0", 5, {}, malformed("5")},
        {u"x", 5, {}, malformed("5")},
        {u"-2", 5, {}, malformed("5")},
        {u"1-2-3", 5, {}, malformed("5")},
        {u"1,,2", 5, {}, malformed("5")},
        {u"1,", 5, {}, malformed("5")},
        {u",1", 5, {}, malformed("5")},
        {u"1, ,2", 5, {}, malformed("5")},
        {u"9", 5, {}, malformed("5")},
        {u"9-2", 5, {}, malformed("5")},
        {u"3 - 5", 5, {}, malformed("5")},
        {u"1", 0, {}, malformed("0")},
        {u"2\n,3", 5, {}, malformed("5")},
        {u"+", 5, {}, malformed("5")},
        {u"++2", 5, {}, malformed("5")},
        {u"2.0", 5, {}, malformed("5")},
        {u"\uFF12", 5, {}, malformed("5")}, // a full-width digit two is not an ASCII digit
        {u"99999999999999999999", 5, {}, malformed("5")},
        {u"1-2, 0", 5, {}, malformed("5")}, // a later piece fails the whole selection
        {u"12", 1234, {11}, ""},
        {u"1235", 1234, {}, malformed("1234")},
        // The second part fails with the range message, after the first part passed.
        {u"2-", 5, {}, outside},
        {u"2-x", 5, {}, outside},
        {u"5-3", 5, {}, outside},
        {u"2-9", 5, {}, outside},
        {u"2- 3", 5, {}, outside},
        {u"1-99999999999999999999", 5, {}, outside},
        {u"1-2, 4-3", 5, {}, outside},
    };
    for (const SelectionCase& row : cases) {
        const QString text = QString::fromUtf16(row.text);
        SCOPED_TRACE(QStringLiteral("\"%1\" with %2 pages").arg(text, QString::number(row.pageCount)).toStdString());
        try {
            const std::vector<std::int64_t> indices = selectedPageIndices(text, row.pageCount);
            EXPECT_TRUE(row.message.empty()) << "accepted, but expected: " << row.message;
            EXPECT_EQ(indices, row.expected);
        } catch (const ConversionError& error) {
            EXPECT_EQ(std::string(error.what()), row.message);
        }
    }
}

TEST(PageSelectionTest, PiecesShedSpaceSeparatorsButNotLineSeparators)
{
    // A no-break space and an ideographic space are space separators and are trimmed from each piece.
    EXPECT_EQ(selectedPageIndices(QString::fromUtf16(u"\u00A02\u3000,\u30004\u00A0"), 5),
        (std::vector<std::int64_t>{1, 3}));
    // A line separator is a line break, which a piece keeps.
    try {
        selectedPageIndices(QString::fromUtf16(u"2\u2028,3"), 5);
        ADD_FAILURE() << "a line separator inside a piece was accepted";
    } catch (const ConversionError& error) {
        EXPECT_EQ(std::string(error.what()), malformed("5"));
    }
}

} // namespace
} // namespace sorvane

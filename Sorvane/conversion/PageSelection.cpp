#include "conversion/PageSelection.h"

#include "platform/ConversionError.h"
#include "platform/NumberFormat.h"

#include <QChar>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>

namespace sorvane {

namespace {

// Space separators and the tab: what is trimmed from each piece of the selection.
bool isSpace(QChar character)
{
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

// Spaces and line breaks: what is trimmed from the whole text to tell a blank selection.
bool isSpaceOrLineBreak(QChar character)
{
    switch (character.unicode()) {
    case 0x000A: // line feed
    case 0x000B: // vertical tab
    case 0x000C: // form feed
    case 0x000D: // carriage return
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return isSpace(character);
    }
}

template <typename Predicate>
QStringView trimmed(QStringView text, Predicate isTrimmed)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// An optional "+" and one or more ASCII digits, nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parsePageNumber(QStringView text)
{
    const QStringView digits = text.startsWith(u'+') ? text.mid(1) : text;
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar character : digits) {
        if (character < u'0' || character > u'9')
            return std::nullopt;
    }
    return parseInteger(digits.toLatin1().toStdString());
}

[[noreturn]] void throwMalformed(std::int64_t pageCount)
{
    throw ConversionError(QStringLiteral("Enter pages such as 1, 3-5, using page numbers from 1 to ")
        + formatIntegerText(pageCount) + u'.');
}

[[noreturn]] void throwOutsideDocument()
{
    throw ConversionError(QStringLiteral("The page range is outside this document."));
}

} // namespace

std::vector<std::int64_t> selectedPageIndices(const QString& text, std::int64_t pageCount)
{
    std::vector<std::int64_t> indices;
    if (trimmed(text, isSpaceOrLineBreak).isEmpty()) {
        for (std::int64_t index = 0; index < pageCount; ++index)
            indices.push_back(index);
        return indices;
    }

    // Each piece is kept as its range of page numbers; both ends are checked against the page count before
    // anything is expanded, so overlapping or repeated ranges never cost more than the document has pages.
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const QStringView piece : QStringView(text).split(u',', Qt::KeepEmptyParts)) {
        const QList<QStringView> parts = trimmed(piece, isSpace).split(u'-', Qt::KeepEmptyParts);
        if (parts.size() != 1 && parts.size() != 2)
            throwMalformed(pageCount);
        const std::optional<std::int64_t> first = parsePageNumber(parts[0]);
        if (!first || *first < 1 || *first > pageCount)
            throwMalformed(pageCount);
        std::int64_t last = *first;
        if (parts.size() == 2) {
            const std::optional<std::int64_t> second = parsePageNumber(parts[1]);
            if (!second || *second < *first || *second > pageCount)
                throwOutsideDocument();
            last = *second;
        }
        ranges.emplace_back(*first, last);
    }

    std::sort(ranges.begin(), ranges.end());
    std::int64_t highestAdded = 0; // the highest page number added so far, 0 before the first
    for (const auto& [first, last] : ranges) {
        if (last <= highestAdded)
            continue;
        // Stepping up to last and no further keeps the loop clear of overflow at the top of the range.
        for (std::int64_t page = std::max(first, highestAdded + 1);; ++page) {
            indices.push_back(page - 1);
            if (page == last)
                break;
        }
        highestAdded = last;
    }
    return indices;
}

} // namespace sorvane

#include "documents/DocumentConverter.h"
#include "documents/DocumentConverterSteps.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <utility>

namespace sorvane::DocumentConverter {

namespace {

using TextRecognizer::Line;
using Lines = std::vector<Line>;

// Recognised lines whose vertical centres differ by no more than this share a row of text.
constexpr double lineTolerance = 0.01;

// Runs shorter than this are lengthened by insertion sort before they are merged.
constexpr std::size_t shortestMergedRun = 32;

double verticalCentre(const Line& line)
{
    return line.boundingBox.y() + line.boundingBox.height() / 2;
}

// Whether a is read before b: the higher line first (the origin is at the bottom), and within one row the
// line further left.
bool goesBefore(const Line& a, const Line& b)
{
    const double centreA = verticalCentre(a);
    const double centreB = verticalCentre(b);
    if (std::abs(centreA - centreB) > lineTolerance)
        return centreA > centreB;
    return a.boundingBox.x() < b.boundingBox.x();
}

// The shortest run worth merging for n lines: all of them when there are few, otherwise a length between
// shortestMergedRun and twice it that splits n into a power of two of runs, or a little fewer, so that the
// merges stay balanced.
std::size_t minimumRun(std::size_t n)
{
    bool remainder = false;
    while (n >= 2 * shortestMergedRun) {
        remainder = remainder || (n & 1) != 0;
        n >>= 1;
    }
    return n + (remainder ? 1 : 0);
}

struct Run {
    std::size_t start;
    std::size_t length;
};

class ReadingOrderSort {
public:
    explicit ReadingOrderSort(Lines& lines) : m_lines(lines) {}

    void sort()
    {
        const std::size_t n = m_lines.size();
        if (n < 2)
            return;
        const std::size_t minimum = minimumRun(n);
        for (std::size_t start = 0; start < n;) {
            std::size_t end = naturalRunEnd(start);
            if (end - start < minimum) {
                const std::size_t lengthened = std::min(n, start + minimum);
                insertionSort(start, end, lengthened);
                end = lengthened;
            }
            m_runs.push_back({start, end - start});
            mergeWhileUnbalanced();
            start = end;
        }
        while (m_runs.size() > 1)
            mergeAt(m_runs.size() - 2);
    }

private:
    // The end of the longest stretch from start in which no line goes before the line ahead of it. Only
    // such runs are taken as they stand: reversing a falling run would swap lines that the comparison ties
    // but that are not neighbours.
    std::size_t naturalRunEnd(std::size_t start) const
    {
        std::size_t end = start + 1;
        while (end < m_lines.size() && !goesBefore(m_lines[end], m_lines[end - 1]))
            ++end;
        return end;
    }

    // Inserts the lines from sortedEnd up to end into the ordered lines from start. A line moves only past
    // lines it goes before, so ties stay in their order.
    void insertionSort(std::size_t start, std::size_t sortedEnd, std::size_t end)
    {
        for (std::size_t i = sortedEnd; i < end; ++i) {
            Line line = std::move(m_lines[i]);
            std::size_t j = i;
            for (; j > start && goesBefore(line, m_lines[j - 1]); --j)
                m_lines[j] = std::move(m_lines[j - 1]);
            m_lines[j] = std::move(line);
        }
    }

    // Keeps each pending run longer than the next two together and than the next one, so that runs of
    // similar length are merged and the stack stays logarithmic in the number of lines.
    void mergeWhileUnbalanced()
    {
        while (m_runs.size() > 1) {
            const std::size_t count = m_runs.size();
            const auto length = [this, count](std::size_t fromTop) { return m_runs[count - 1 - fromTop].length; };
            const bool thirdTooShort = count >= 3 && length(2) <= length(1) + length(0);
            const bool fourthTooShort = count >= 4 && length(3) <= length(2) + length(1);
            if (thirdTooShort || fourthTooShort)
                mergeAt(length(2) < length(0) ? count - 3 : count - 2);
            else if (length(1) <= length(0))
                mergeAt(count - 2);
            else
                return;
        }
    }

    // Merges the pending run at index with the one after it. The earlier run's line wins every tie, which
    // keeps the sort stable.
    void mergeAt(std::size_t index)
    {
        const Run left = m_runs[index];
        const Run right = m_runs[index + 1];
        const auto first = m_lines.begin() + static_cast<std::ptrdiff_t>(left.start);
        m_buffer.assign(std::make_move_iterator(first),
            std::make_move_iterator(first + static_cast<std::ptrdiff_t>(left.length)));
        std::size_t fromLeft = 0;
        std::size_t fromRight = right.start;
        const std::size_t rightEnd = right.start + right.length;
        std::size_t target = left.start;
        while (fromLeft < m_buffer.size() && fromRight < rightEnd) {
            if (goesBefore(m_lines[fromRight], m_buffer[fromLeft]))
                m_lines[target++] = std::move(m_lines[fromRight++]);
            else
                m_lines[target++] = std::move(m_buffer[fromLeft++]);
        }
        // Whatever is left of the right run already stands in its place.
        while (fromLeft < m_buffer.size())
            m_lines[target++] = std::move(m_buffer[fromLeft++]);
        m_buffer.clear();
        m_runs[index].length += right.length;
        m_runs.erase(m_runs.begin() + static_cast<std::ptrdiff_t>(index) + 1);
    }

    Lines& m_lines;
    Lines m_buffer;
    std::vector<Run> m_runs;
};

} // namespace

void sortIntoReadingOrder(std::vector<TextRecognizer::Line>& observations)
{
    ReadingOrderSort(observations).sort();
}

} // namespace sorvane::DocumentConverter

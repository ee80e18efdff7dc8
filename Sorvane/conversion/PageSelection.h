#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace sorvane {

// Resolves a page selection such as "1, 3-5" against a page count: the zero-based indices of the selected
// pages, ascending and without duplicates; every page when the text is blank. A malformed or out-of-range
// selection throws ConversionError. The result never holds more than pageCount entries.
std::vector<std::int64_t> selectedPageIndices(const QString& text, std::int64_t pageCount);

} // namespace sorvane

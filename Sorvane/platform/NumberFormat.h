#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane {

// Numbers for files, command lines and XML. None of these consults the user's locale: the decimal point
// is always ".", there is never a thousands separator, and parsing accepts exactly one spelling.

// Fixed notation with the given number of decimals, rounded as printf rounds: formatFixed(2.5, 3) is
// "2.500", the same text "%.3f" gives in the C locale.
std::string formatFixed(double value, int decimals);
inline QString formatFixedText(double value, int decimals) { return QString::fromStdString(formatFixed(value, decimals)); }

std::string formatInteger(std::int64_t value);
inline QString formatIntegerText(std::int64_t value) { return QString::fromStdString(formatInteger(value)); }

// The shortest text that reads back as the same double ("0.1", "1e+300").
std::string formatDouble(double value);

// An optional "+" or "-", then ASCII decimal digits and nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parseInteger(std::string_view text);
// A decimal or exponent number in the C locale spelling, the whole text and nothing else; no spaces,
// no hexadecimal floats, no "inf" or "nan".
std::optional<double> parseDouble(std::string_view text);

} // namespace sorvane

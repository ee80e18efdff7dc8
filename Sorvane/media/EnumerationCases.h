#pragma once

#include <QStringView>

#include <optional>
#include <span>

namespace sorvane {

// The case list and raw-value parsing shared by the system's enumerations (output formats, input kinds,
// Word modes, video codecs and resolutions). Each enumeration's own header declares the specialisations;
// a raw value is always the case name, matched exactly, case-sensitive and untrimmed.
template <typename Enumeration>
std::span<const Enumeration> allCases();

template <typename Enumeration>
std::optional<Enumeration> fromRawValue(QStringView text);

} // namespace sorvane

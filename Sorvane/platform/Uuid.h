#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace sorvane {

// A random (version 4) UUID.
class Uuid {
public:
    static Uuid random();

    // Canonical 36-character form, upper-case, with hyphens: "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    QString toString() const;
    // The 32 upper-case hexadecimal digits without hyphens.
    QString toHex() const;

    const std::array<std::uint8_t, 16>& bytes() const noexcept { return m_bytes; }
    friend bool operator==(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> m_bytes{};
};

} // namespace sorvane

/*
 * Fills sixteen bytes from the system's random generator, stamps the version and variant bits into
 * them, and formats them as hexadecimal text, with toString() building on toHex().
 */
#include "platform/Uuid.h"

#include <QRandomGenerator>

#include <cstring>

namespace sorvane {

Uuid Uuid::random()
{
    Uuid uuid;
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->generate(words.begin(), words.end());
    std::memcpy(uuid.m_bytes.data(), words.data(), uuid.m_bytes.size());
    // Only the high four bits are replaced: 0xA7 becomes 0x47.
    uuid.m_bytes[6] = static_cast<std::uint8_t>((uuid.m_bytes[6] & 0x0F) | 0x40); // version 4
    uuid.m_bytes[8] = static_cast<std::uint8_t>((uuid.m_bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return uuid;
}

QString Uuid::toHex() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(32);
    for (const std::uint8_t byte : m_bytes) {
        // High half first, so byte 0x4F gives "4F".
        text.append(QLatin1Char(digits[byte >> 4]));
        text.append(QLatin1Char(digits[byte & 0x0F]));
    }
    return text;
}

QString Uuid::toString() const
{
    const QString hex = toHex();
    // Groups of 8, 4, 4, 4 and 12 digits use up all 32.
    return hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-'
        + hex.mid(20, 12);
}

} // namespace sorvane

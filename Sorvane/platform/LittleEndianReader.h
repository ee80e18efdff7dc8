#pragma once

#include <QByteArrayView>

#include <cstdint>

namespace sorvane {

// Little-endian numbers read from bytes held in memory, every read checked against the end of the bytes. It
// is the one reader of the binary formats the system takes apart (ZIP directories, compound files, picture
// headers), so that none of them can read past its buffer; the few picture formats that store their numbers
// most significant byte first (PNG, JPEG, Motorola TIFF, icon families) read them through it too. A read
// outside the bytes throws Error, made from a short description: each format names the error its own callers
// already turn into their refusal.
template <typename Error>
class LittleEndianReader {
public:
    explicit LittleEndianReader(QByteArrayView bytes) noexcept : m_bytes(bytes) {}

    qsizetype size() const noexcept { return m_bytes.size(); }
    QByteArrayView bytes() const noexcept { return m_bytes; }

    std::uint8_t u8(qsizetype offset) const { return static_cast<std::uint8_t>(slice(offset, 1)[0]); }
    std::uint16_t u16(qsizetype offset) const
    {
        const QByteArrayView b = slice(offset, 2);
        return static_cast<std::uint16_t>(byte(b, 0) | (byte(b, 1) << 8));
    }
    std::uint32_t u32(qsizetype offset) const
    {
        const QByteArrayView b = slice(offset, 4);
        return std::uint32_t{byte(b, 0)} | (std::uint32_t{byte(b, 1)} << 8) | (std::uint32_t{byte(b, 2)} << 16)
               | (std::uint32_t{byte(b, 3)} << 24);
    }
    std::uint64_t u64(qsizetype offset) const
    {
        return std::uint64_t{u32(offset)} | (std::uint64_t{u32(offset + 4)} << 32);
    }
    // Three-byte fields (WebP's canvas and frame sizes).
    std::uint32_t u24(qsizetype offset) const
    {
        const QByteArrayView b = slice(offset, 3);
        return std::uint32_t{byte(b, 0)} | (std::uint32_t{byte(b, 1)} << 8) | (std::uint32_t{byte(b, 2)} << 16);
    }
    std::uint16_t u16BigEndian(qsizetype offset) const
    {
        const QByteArrayView b = slice(offset, 2);
        return static_cast<std::uint16_t>((byte(b, 0) << 8) | byte(b, 1));
    }
    std::uint32_t u32BigEndian(qsizetype offset) const
    {
        const QByteArrayView b = slice(offset, 4);
        return (std::uint32_t{byte(b, 0)} << 24) | (std::uint32_t{byte(b, 1)} << 16) | (std::uint32_t{byte(b, 2)} << 8)
               | std::uint32_t{byte(b, 3)};
    }
    std::int16_t i16(qsizetype offset) const { return static_cast<std::int16_t>(u16(offset)); }
    std::int32_t i32(qsizetype offset) const { return static_cast<std::int32_t>(u32(offset)); }

    // The count bytes from the offset; throws unless all of them are inside.
    QByteArrayView slice(qsizetype offset, qsizetype count) const
    {
        if (!holds(offset, count))
            throw Error("read outside the data");
        return m_bytes.sliced(offset, count);
    }

    // Whether count bytes from the offset are inside, without overflow for any pair of values.
    bool holds(qsizetype offset, qsizetype count) const noexcept
    {
        return offset >= 0 && count >= 0 && offset <= m_bytes.size() && count <= m_bytes.size() - offset;
    }

private:
    static unsigned byte(QByteArrayView bytes, qsizetype index) { return static_cast<std::uint8_t>(bytes[index]); }

    QByteArrayView m_bytes;
};

} // namespace sorvane

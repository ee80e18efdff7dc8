/*
 * Builds a PDF as one byte buffer and remembers where each numbered object starts, so that the
 * closing table can point back to it. A caller takes numbers with reserve, writes each of them as
 * a plain object or a stream in whatever order suits it, and calls finish last, which turns the
 * remembered offsets into the cross-reference table. The static append functions share none of
 * this state; they format numbers, names and strings into a buffer the caller supplies.
 */
#include "platform/pdf/PdfObjectWriter.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace sorvane {
namespace {

// Text and picture data compress well at a low level; higher levels cost several times the time for a few
// percent.
constexpr int compressionLevel = 1;

} // namespace

PdfObjectWriter::PdfObjectWriter()
{
    // The binary comment tells transfer programs that the file is not text.
    m_out.append("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    m_offsets.push_back(-1); // object 0 is the head of the free list
}

int PdfObjectWriter::reserve()
{
    // The index of the new entry is the object's number, so the first call returns 1, after the
    // entry for object 0.
    m_offsets.push_back(-1);
    return static_cast<int>(m_offsets.size() - 1);
}

void PdfObjectWriter::beginObject(int number)
{
    // The offset is taken before the header goes in, since the table must point at the first digit
    // of the object number. A number outside the table makes at() throw.
    m_offsets.at(static_cast<size_t>(number)) = m_out.size();
    appendInteger(m_out, number);
    m_out.append(" 0 obj\n");
}

void PdfObjectWriter::writeObject(int number, QByteArrayView body)
{
    beginObject(number);
    m_out.append(body);
    m_out.append("\nendobj\n");
}

void PdfObjectWriter::writeStream(int number, QByteArrayView entries, QByteArrayView data, Compression compression)
{
    QByteArrayView payload = data;
    if (compression == Compression::flate) {
        uLongf length = compressBound(static_cast<uLong>(data.size()));
        // Sized for the worst case; the member is reused, so a later stream can use the room an
        // earlier one allocated.
        m_compressed.resize(static_cast<qsizetype>(length));
        if (compress2(reinterpret_cast<Bytef*>(m_compressed.data()), &length,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), compressionLevel)
            != Z_OK)
            throw std::bad_alloc();
        // compress2 has replaced the bound in length with the number of bytes it really wrote.
        payload = QByteArrayView(m_compressed.constData(), static_cast<qsizetype>(length));
    }
    // The object begins only after compression has succeeded, so a failure there leaves neither a
    // half-written object nor an offset for it.
    beginObject(number);
    m_out.append("<<");
    m_out.append(entries);
    if (compression == Compression::flate)
        m_out.append("/Filter/FlateDecode");
    m_out.append("/Length ");
    // Counts the bytes as stored, after any compression, and without the line feed before
    // endstream.
    appendInteger(m_out, payload.size());
    m_out.append(">>\nstream\n");
    m_out.append(payload);
    m_out.append("\nendstream\nendobj\n");
}

QByteArray PdfObjectWriter::finish(int catalog, int information)
{
    const qsizetype table = m_out.size();
    m_out.append("xref\n0 ");
    appendInteger(m_out, static_cast<long long>(m_offsets.size()));
    m_out.append("\n0000000000 65535 f \n");
    for (size_t number = 1; number < m_offsets.size(); ++number) {
        const qsizetype offset = m_offsets[number];
        if (offset < 0)
            throw std::logic_error("a reserved PDF object was never written");
        // Each entry is exactly 20 bytes: a ten-digit offset, the generation and the in-use mark.
        char entry[20] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', ' ', '0', '0', '0', '0', '0', ' ', 'n', ' ', '\n'};
        char digits[20];
        const auto end = std::to_chars(digits, digits + sizeof(digits), static_cast<long long>(offset)).ptr;
        const auto length = end - digits;
        // Right-aligns the digits over the zeros: 1234 has four digits, lands at entry + 6 and
        // gives 0000001234.
        std::copy(digits, end, entry + 10 - length);
        m_out.append(entry, 20);
    }
    m_out.append("trailer\n<</Size ");
    appendInteger(m_out, static_cast<long long>(m_offsets.size()));
    m_out.append("/Root ");
    appendInteger(m_out, catalog);
    // The catalog's reference is left open here; the " 0 R" that follows closes whichever
    // reference came last.
    if (information != 0) {
        m_out.append(" 0 R/Info ");
        appendInteger(m_out, information);
    }
    m_out.append(" 0 R>>\nstartxref\n");
    appendInteger(m_out, table);
    m_out.append("\n%%EOF\n");
    // The buffer is a member, so it is moved out explicitly instead of copied; the writer has no
    // file left to add to afterwards.
    return std::move(m_out);
}

void PdfObjectWriter::appendInteger(QByteArray& out, long long value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    out.append(digits, end - digits);
}

void PdfObjectWriter::appendNumber(QByteArray& out, double value)
{
    if (!std::isfinite(value))
        value = 0;
    // Rounding comes before the sign test, so -0.0004 becomes 0 and not -0. For -1.25 this is
    // -1250, written as a minus sign, 1 and .25.
    long long thousandths = std::llround(value * 1000.0);
    if (thousandths < 0) {
        out.append('-');
        thousandths = -thousandths;
    }
    appendInteger(out, thousandths / 1000);
    int fraction = static_cast<int>(thousandths % 1000);
    if (fraction == 0)
        return;
    char digits[5] = {'.', static_cast<char>('0' + fraction / 100), static_cast<char>('0' + fraction / 10 % 10),
        static_cast<char>('0' + fraction % 10), 0};
    int length = 4;
    // Turns .250 into .25. The fraction is not zero here, so the loop meets another digit before
    // the point.
    while (digits[length - 1] == '0')
        --length;
    out.append(digits, length);
}

void PdfObjectWriter::appendName(QByteArray& out, QByteArrayView name)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    out.append('/');
    for (const char character : name) {
        const auto byte = static_cast<unsigned char>(character);
        // The unsigned byte keeps values above 127 from turning negative in the comparisons and
        // the shift below. A space fails the test, so "A B" becomes /A#20B.
        const bool regular = byte > 32 && byte < 127 && QByteArrayView("()<>[]{}/%#").indexOf(character) < 0;
        if (regular) {
            out.append(character);
        } else {
            out.append('#');
            out.append(hex[byte >> 4]);
            out.append(hex[byte & 15]);
        }
    }
}

void PdfObjectWriter::appendLiteral(QByteArray& out, QByteArrayView bytes)
{
    // At most two bytes for each byte and the parentheses; written in place, since content streams are made
    // of little else.
    const qsizetype start = out.size();
    // This may reallocate the buffer, so bytes must not be a view into out.
    out.resize(start + 2 * bytes.size() + 2);
    char* at = out.data() + start;
    *at++ = '(';
    for (const char character : bytes) {
        switch (character) {
        case '(':
        case ')':
        case '\\':
            *at++ = '\\';
            *at++ = character;
            break;
        // A reader turns a line end inside a string into a line feed; these bytes must come through as they are.
        case '\r':
            *at++ = '\\';
            *at++ = 'r';
            break;
        case '\n':
            *at++ = '\\';
            *at++ = 'n';
            break;
        default:
            *at++ = character;
        }
    }
    *at++ = ')';
    // Cuts off the unused room: for the three bytes a(b, eight were reserved and six are kept.
    out.resize(at - out.constData());
}

} // namespace sorvane

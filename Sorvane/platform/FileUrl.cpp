/*
 * Carries file names between bytes and QString without loss, and cuts and joins paths as text.
 * decodeFileName reads UTF-8 through validSequence and turns a byte that fits no sequence into a
 * lone low surrogate; encodeFileName turns it back, so the two must change together. The URL
 * conversions pass through bytes for the same reason. The path operations look only at the stored
 * text, and several share withoutTrailingSlashes and splitFileName.
 */
#include "platform/FileUrl.h"

#include <QUrl>

#include <climits>
#include <unistd.h>

namespace sorvane {

namespace {

// An undecodable byte becomes this base plus its value: 0xFF is kept as U+DCFF. Only bytes from
// 0x80 up are escaped, so U+DC80 to U+DCFF are used.
constexpr char16_t escapedByteBase = 0xDC00;

// The code point of the valid UTF-8 sequence that starts at `index`, with its length; none when the bytes
// there are no valid sequence (a stray continuation byte, a cut sequence, a longer form of a smaller code
// point, a surrogate, or anything past U+10FFFF).
struct Sequence {
    char32_t codePoint;
    qsizetype length;
};

std::optional<Sequence> validSequence(const unsigned char* data, qsizetype size, qsizetype index)
{
    const unsigned char lead = data[index];
    qsizetype length = 0;
    char32_t codePoint = 0;
    // The lowest code point that needs this length; anything below it is an overlong form, such as
    // E0 80 80 for zero.
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    // Checked before the loop, so a sequence cut off by the end of the data is never read past it.
    if (index + length > size)
        return std::nullopt;
    for (qsizetype next = 1; next < length; ++next) {
        const unsigned char continuation = data[index + next];
        if ((continuation & 0xC0u) != 0x80u)
            return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        codePoint = (codePoint << 6) | (continuation & 0x3Fu);
    }
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return std::nullopt;
    return Sequence{codePoint, length};
}

void appendUtf8(QByteArray& bytes, char32_t codePoint)
{
    if (codePoint < 0x80) {
        bytes.append(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        bytes.append(static_cast<char>(0xC0 | (codePoint >> 6)));
        bytes.append(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        bytes.append(static_cast<char>(0xE0 | (codePoint >> 12)));
        bytes.append(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        bytes.append(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        bytes.append(static_cast<char>(0xF0 | (codePoint >> 18)));
        bytes.append(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        bytes.append(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        bytes.append(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// The path without trailing slashes, keeping a lone "/".
QString withoutTrailingSlashes(const QString& path)
{
    // An empty path stays empty, "/a//" becomes "/a" and "//" becomes "/".
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == u'/')
        --end;
    return path.left(end);
}


} // namespace

QString decodeFileName(QByteArrayView bytes)
{
    // Read as unsigned, since a signed char would make bytes from 0x80 up negative and pass them
    // as ASCII.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    QString text;
    text.reserve(size);
    qsizetype index = 0;
    while (index < size) {
        if (data[index] < 0x80) {
            text.append(QChar(static_cast<char16_t>(data[index])));
            ++index;
        } else if (const std::optional<Sequence> sequence = validSequence(data, size, index)) {
            const char32_t codePoint[1] = {sequence->codePoint};
            text.append(QString::fromUcs4(codePoint, 1));
            index += sequence->length;
        } else {
            // Escapes one byte only, then decoding resumes at the next, so valid text after a bad
            // byte is still read normally.
            text.append(QChar(static_cast<char16_t>(escapedByteBase + data[index])));
            ++index;
        }
    }
    return text;
}

QByteArray encodeFileName(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char16_t unit = text[index].unicode();
        // Pairs must be tested first: U+10080 is D800 DC80, whose low half alone would look like
        // the escaped byte 0x80.
        if (QChar::isHighSurrogate(unit) && index + 1 < text.size() && QChar::isLowSurrogate(text[index + 1].unicode())) {
            appendUtf8(bytes, QChar::surrogateToUcs4(unit, text[index + 1].unicode()));
            ++index;
        } else if (unit >= escapedByteBase + 0x80 && unit <= escapedByteBase + 0xFF) {
            bytes.append(static_cast<char>(unit - escapedByteBase));
        } else if (QChar::isSurrogate(unit)) {
            // No decoded name holds any other lone surrogate; it is written the way Qt writes one.
            appendUtf8(bytes, QChar::ReplacementCharacter);
        } else {
            appendUtf8(bytes, unit);
        }
    }
    return bytes;
}

std::optional<FileUrl> FileUrl::fromLocalFileUrl(const QUrl& url)
{
    if (!url.isValid() || url.scheme().compare(u"file", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(u"localhost", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // The fully encoded path keeps every byte as it was sent: UTF-8 and the bytes that are not.
    return fromNativePath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

FileUrl FileUrl::workingDirectory()
{
    // The buffer may stay uninitialised because the view below ends at the NUL getcwd writes; on
    // failure it is not read.
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    if (::getcwd(buffer.data(), static_cast<size_t>(buffer.size())) == nullptr)
        return FileUrl();
    return fromNativePath(QByteArrayView(buffer.constData()));
}

FileUrl FileUrl::absolute(const FileUrl& base) const
{
    if (isAbsolute())
        return *this;
    // A relative base gives a relative result, and an empty one gives this path unchanged.
    return base.appendingPathComponent(m_path);
}

QUrl FileUrl::toLocalFileUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    // Slashes stay as separators, while a literal "%" becomes "%25", so a name containing "%41"
    // does not come back as "A".
    url.setPath(QString::fromLatin1(nativePath().toPercentEncoding("/")), QUrl::TolerantMode);
    return url;
}

NameParts splitFileName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading or final dot starts no extension: ".profile" and "name." are all stem, while
    // "a.tar.gz" splits into "a.tar" and "gz".
    if (dot <= 0 || dot == name.size() - 1)
        return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

QString FileUrl::lastPathComponent() const
{
    const QString trimmed = withoutTrailingSlashes(m_path);
    if (trimmed == u"/")
        return trimmed;
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and keeps the whole name.
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

FileUrl FileUrl::deletingLastPathComponent() const
{
    const QString trimmed = withoutTrailingSlashes(m_path);
    if (trimmed == u"/")
        return FileUrl(trimmed);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    if (slash < 0)
        return FileUrl(QString());
    if (slash == 0)
        return FileUrl(QStringLiteral("/"));
    // Repeated separators go too: "/a//b" is cut to "/a/" and then trimmed to "/a".
    return FileUrl(withoutTrailingSlashes(trimmed.left(slash)));
}

FileUrl FileUrl::appendingPathComponent(const QString& component) const
{
    if (m_path.isEmpty())
        return FileUrl(component);
    if (m_path.endsWith(u'/'))
        return FileUrl(m_path + component);
    return FileUrl(m_path + u'/' + component);
}

QString FileUrl::pathExtension() const
{
    return splitFileName(lastPathComponent()).extension;
}

QString FileUrl::stem() const
{
    return splitFileName(lastPathComponent()).stem;
}

FileUrl FileUrl::deletingPathExtension() const
{
    const QString extension = pathExtension();
    if (extension.isEmpty())
        return *this;
    const QString trimmed = withoutTrailingSlashes(m_path);
    // The extra 1 removes the dot: "/d/a.txt/" is trimmed to 8 characters, and 8 - 3 - 1 leaves
    // "/d/a".
    return FileUrl(trimmed.left(trimmed.size() - extension.size() - 1));
}

FileUrl FileUrl::appendingPathExtension(const QString& extension) const
{
    if (extension.isEmpty())
        return *this;
    // Trimming first puts the extension on the name itself: "/a/b/" with "txt" gives "/a/b.txt",
    // not "/a/b/.txt".
    return FileUrl(withoutTrailingSlashes(m_path) + u'.' + extension);
}

} // namespace sorvane

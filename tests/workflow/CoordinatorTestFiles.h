#pragma once

// Builders of the originals and folders the coordinator tests work on.

#include "conversion/DetectedFile.h"
#include "platform/ErrorDescription.h"
#include "platform/FileUrl.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace sorvane::coordinatortest {

inline QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The bytes of a small opaque PNG picture.
inline QByteArray pngPicture(int width = 4, int height = 3)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(200, 40, 10));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A binary Netpbm picture whose every byte is printable text, so that the picture reader and the plain-text
// reader could both claim it.
inline QByteArray textualPixmap()
{
    return QByteArrayLiteral("P6\n2 1\n255\nABCDEF\n");
}

// Sets the file's access and modification times to the second given.
inline void setModificationTime(const QString& path, long seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, native(path).constData(), times, 0), 0);
}

// A DetectedFile of the kind for a file at the path, offering the formats; for tests that bring their own
// readers or converters.
inline DetectedFile detectedFile(const QString& path, InputKind kind, std::vector<OutputFormat> formats)
{
    return DetectedFile(FileUrl::fromPath(path), kind, QStringLiteral("Test File"), 1, 1, std::nullopt,
        std::move(formats), std::nullopt);
}

// The permission bits of the item at the path, the item itself rather than a link's target.
inline mode_t permissions(const QString& path)
{
    struct stat status {};
    if (::lstat(native(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// The text the user would read for the call's failure; empty when it succeeded.
template <class Call>
QString failureText(Call&& call)
{
    try {
        call();
    } catch (...) {
        return errorDescription(std::current_exception());
    }
    return QString();
}

} // namespace sorvane::coordinatortest

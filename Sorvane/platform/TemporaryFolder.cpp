#include "platform/TemporaryFolder.h"

#include "platform/PosixError.h"
#include "platform/Uuid.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace sorvane {

QString userTemporaryDirectory()
{
    const char* tmpdir = std::getenv("TMPDIR");
    QString path = tmpdir && *tmpdir ? QFile::decodeName(tmpdir) : QStringLiteral("/tmp");
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

TemporaryFolder TemporaryFolder::create(const QString& prefix, const QString& parent)
{
    const FileUrl url = FileUrl::fromPath(parent).appendingPathComponent(prefix + Uuid::random().toString());
    // mkdir fails with EEXIST rather than reusing anything that is already there, a symbolic link included.
    if (::mkdir(QFile::encodeName(url.path()).constData(), 0700) != 0)
        throwPosixError();
    // The creation mask may have taken bits away; it cannot have added any, but set the mode exactly.
    ::chmod(QFile::encodeName(url.path()).constData(), 0700);
    return TemporaryFolder(url);
}

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept : m_url(std::exchange(other.m_url, FileUrl())) {}

TemporaryFolder& TemporaryFolder::operator=(TemporaryFolder&& other) noexcept
{
    if (this != &other) {
        remove();
        m_url = std::exchange(other.m_url, FileUrl());
    }
    return *this;
}

TemporaryFolder::~TemporaryFolder()
{
    remove();
}

void TemporaryFolder::remove() noexcept
{
    if (m_url.isEmpty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(m_url.path()).toStdString()), ignored);
    m_url = FileUrl();
}

} // namespace sorvane

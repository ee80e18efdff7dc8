#pragma once

#include "platform/FileUrl.h"
#include "platform/TemporaryFolder.h"
#include "TestEnvironment.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace sorvane::test {

// A private folder for the files one test writes; it goes away with the test.
class DocumentTestFiles {
public:
    DocumentTestFiles() : m_folder(TemporaryFolder::create(QStringLiteral("srn-test-"))) {}

    FileUrl url(const QString& name) const { return m_folder.url().appendingPathComponent(name); }
    const FileUrl& folder() const { return m_folder.url(); }

    // A file holding exactly the bytes.
    FileUrl write(const QString& name, const QByteArray& bytes) const
    {
        const FileUrl location = url(name);
        QFile file(location.path());
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write a test file");
        return location;
    }

    // A sparse file of the size that begins with the bytes: the rest is a hole that costs no disk space.
    FileUrl writeSparse(const QString& name, const QByteArray& start, std::int64_t size) const
    {
        const FileUrl location = write(name, start);
        if (::truncate(QFile::encodeName(location.path()).constData(), static_cast<off_t>(size)) != 0)
            throw std::runtime_error("cannot extend a test file");
        return location;
    }

private:
    TemporaryFolder m_folder;
};

} // namespace sorvane::test

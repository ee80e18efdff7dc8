#pragma once

#include <QString>

namespace sorvane {

// A file-system location, with path operations that keep the platform's meaning rather than that of
// std::filesystem::path: a trailing slash names the same folder ("/a/b/" has the last component "b"), and
// the extension is what follows the last period of the last component.
class FileUrl {
public:
    FileUrl() = default;
    static FileUrl fromPath(QString path) { return FileUrl(std::move(path)); }

    const QString& path() const noexcept { return m_path; }
    bool isEmpty() const noexcept { return m_path.isEmpty(); }

    // "/a/b.txt" gives "b.txt"; "/a/b/" gives "b"; "/" gives "/"; "" gives "".
    QString lastPathComponent() const;
    // "/a/b.txt" gives "/a"; "/a" gives "/"; "b" gives ""; "/" gives "/".
    FileUrl deletingLastPathComponent() const;
    FileUrl appendingPathComponent(const QString& component) const;

    // The text after the last period of the last component. A name whose only period is its first
    // character ("." files) or its last has no extension.
    QString pathExtension() const;
    QString stem() const;
    FileUrl deletingPathExtension() const;
    FileUrl appendingPathExtension(const QString& extension) const;

    friend bool operator==(const FileUrl&, const FileUrl&) = default;

private:
    explicit FileUrl(QString path) : m_path(std::move(path)) {}
    QString m_path;
};

// The same split on a bare file name: "photo.png" gives ("photo", "png"), "README" gives ("README", "").
struct NameParts {
    QString stem;
    QString extension;
};
NameParts splitFileName(const QString& name);

} // namespace sorvane

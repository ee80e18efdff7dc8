#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

class QUrl;

namespace sorvane {

// A file name on Linux is bytes, and nothing makes them UTF-8. Qt's own decoding (QFile::decodeName,
// QUrl::toLocalFile, QCoreApplication::arguments) turns every byte that is not UTF-8 into U+FFFD, so that
// "caf\xe9.mp4" comes back as the name of another file, "caf\xef\xbf\xbd.mp4". These two functions are the
// lossless pair every path of the system goes through instead: valid UTF-8 reads as itself, and each byte
// outside a valid sequence becomes the lone code unit U+DC80 to U+DCFF (which no UTF-8 decodes to), so the
// text encodes back to exactly the bytes it came from.
QString decodeFileName(QByteArrayView bytes);
QByteArray encodeFileName(QStringView text);

// A file-system location, with path operations that keep the platform's meaning rather than that of
// std::filesystem::path: a trailing slash names the same folder ("/a/b/" has the last component "b"), and
// the extension is what follows the last period of the last component.
//
// The path is held as the lossless text above: path() and the components are for display and for path
// arithmetic, nativePath() is what the system is given. Nothing here tidies a path as text: "/a/lnk/../x"
// stays as it is, since with a linked folder the kernel's ".." is not the text's.
class FileUrl {
public:
    FileUrl() = default;
    // The text of a path, as path() gives it (any other text is taken as its UTF-8).
    static FileUrl fromPath(QString path) { return FileUrl(std::move(path)); }
    // The path the system named by these bytes.
    static FileUrl fromNativePath(QByteArrayView bytes) { return FileUrl(decodeFileName(bytes)); }
    // The local path of a file: URL from its percent-encoded bytes (a name that is not UTF-8 stays whole);
    // none for another scheme or host.
    static std::optional<FileUrl> fromLocalFileUrl(const QUrl& url);
    // The process's working folder as the system names it; empty when it cannot be read.
    static FileUrl workingDirectory();

    const QString& path() const noexcept { return m_path; }
    // The bytes to hand to the system.
    QByteArray nativePath() const { return encodeFileName(m_path); }
    bool isEmpty() const noexcept { return m_path.isEmpty(); }
    bool isAbsolute() const noexcept { return m_path.startsWith(u'/'); }
    // This path when it is absolute, else joined to the base as it stands (no ".." removed).
    FileUrl absolute(const FileUrl& base) const;
    // A file: URL of the path whose percent-encoding holds its bytes.
    QUrl toLocalFileUrl() const;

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

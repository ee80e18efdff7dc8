#include "platform/FileUrl.h"

namespace sorvane {

namespace {

// The path without trailing slashes, keeping a lone "/".
QString withoutTrailingSlashes(const QString& path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == u'/')
        --end;
    return path.left(end);
}

} // namespace

NameParts splitFileName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

QString FileUrl::lastPathComponent() const
{
    const QString trimmed = withoutTrailingSlashes(m_path);
    if (trimmed == u"/")
        return trimmed;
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
    return FileUrl(trimmed.left(trimmed.size() - extension.size() - 1));
}

FileUrl FileUrl::appendingPathExtension(const QString& extension) const
{
    if (extension.isEmpty())
        return *this;
    return FileUrl(withoutTrailingSlashes(m_path) + u'.' + extension);
}

} // namespace sorvane

/*
 * Converts the model's file URLs to Qt URLs, in the same order, and hands them to the reveal
 * object it owns, which does the asynchronous work.
 */
#include "ui/FileManagerViewer.h"

#include "ui/FileManagerReveal.h"

#include <QUrl>

namespace sorvane {

FileManagerViewer::FileManagerViewer()
    : FileManagerViewer(std::make_unique<FileManagerReveal>())
{
}

FileManagerViewer::FileManagerViewer(std::unique_ptr<FileManagerReveal> reveal)
    : m_reveal(std::move(reveal))
{
}

// Defined here because the unique_ptr's deleter needs the complete FileManagerReveal.
FileManagerViewer::~FileManagerViewer() = default;

void FileManagerViewer::reveal(const std::vector<FileUrl>& files)
{
    QList<QUrl> urls;
    urls.reserve(static_cast<qsizetype>(files.size()));
    for (const FileUrl& file : files)
        urls.append(file.toLocalFileUrl());
    m_reveal->reveal(urls);
}

} // namespace sorvane

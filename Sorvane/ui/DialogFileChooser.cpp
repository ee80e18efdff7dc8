#include "ui/DialogFileChooser.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QTreeView>
#include <QUrl>

namespace sorvane {

DialogFileChooser::DialogFileChooser(ParentLookup parent)
    : m_parent(std::move(parent))
{
}

void DialogFileChooser::configure(QFileDialog& dialog, const FileChooserRequest& request)
{
    dialog.setWindowTitle(request.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (request.canChooseDirectories && !request.canChooseFiles) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    dialog.setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    if (!request.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.prompt);
    // Qt's own dialog opens too narrow for its list's name, size, type and date columns, which it then cuts
    // short; it opens wide enough for them, within the screen.
    QSize size = preferredSize;
    if (const QScreen* screen = dialog.screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog.resize(size.expandedTo(dialog.minimumSizeHint()));
    // Its columns keep widths of their own whatever the dialog's width: the name takes the room, the others
    // as much as their contents need.
    if (auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = list->header();
        for (int column = 0; column < header->count(); ++column)
            header->setSectionResizeMode(column, column == 0 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
}

std::optional<std::vector<FileUrl>> DialogFileChooser::run(const FileChooserRequest& request)
{
    if (m_running)
        return std::nullopt;
    m_running = true;
    struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{m_running};

    QPointer<QFileDialog> dialog = new QFileDialog(m_parent ? m_parent() : nullptr);
    configure(*dialog, request);
    dialog->setWindowModality(Qt::ApplicationModal);
    const int answer = dialog->exec();
    // The dialog's parent may have gone while the nested loop ran (the application quitting).
    if (!dialog)
        return std::nullopt;
    const QList<QUrl> chosen = dialog->selectedUrls();
    delete dialog.data();
    if (answer != QDialog::Accepted)
        return std::nullopt;
    std::vector<FileUrl> urls;
    for (const QUrl& url : chosen) {
        // Taken from the URL's encoded bytes and left as chosen: toLocalFile() would make a name that is not
        // UTF-8 another file's, and tidying ".." as text another folder's.
        if (const std::optional<FileUrl> file = FileUrl::fromLocalFileUrl(url))
            urls.push_back(*file);
        if (request.canChooseDirectories && !request.canChooseFiles && !urls.empty())
            break;
    }
    return urls;
}

} // namespace sorvane

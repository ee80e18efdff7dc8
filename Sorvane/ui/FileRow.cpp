/*
 * Builds the widgets of a row once and afterwards only changes their contents. The constructor and
 * later updates share one path: the file is turned into texts, and each caption without a text is
 * hidden rather than removed, so it can return when the file gains one.
 */
#include "ui/FileRow.h"

#include "ui/FileRowText.h"
#include "ui/TextBlock.h"
#include "ui/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sorvane {

namespace {

// File names and notes come from outside: a text block shows them as they are, never read as markup.
TextBlock* captionLine()
{
    return new TextBlock(QString(), {.pixels = captionPixels, .secondary = true});
}

// A hidden line keeps its former text, so whoever reads the lines back must check that they are
// not hidden.
void showLine(TextBlock& line, const std::optional<QString>& text)
{
    line.setVisible(text.has_value());
    if (text)
        line.setText(*text);
}

} // namespace

FileRow::FileRow(const DetectedFile& file, const QIcon& icon, QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel)
    , m_name(new TextBlock(QString(),
          {.pixels = 14, .weight = QFont::DemiBold, .mostLines = mostNameLines, .selectable = true}))
    , m_typeAndSize(captionLine())
    , m_pixels(captionLine())
    , m_media(captionLine())
    , m_pages(captionLine())
    , m_note(captionLine())
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_icon->setFixedSize(iconSide, iconSide);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    for (TextBlock* line : {m_name, m_typeAndSize, m_pixels, m_media, m_pages, m_note})
        lines->addWidget(line);
    row->addLayout(lines, 1);
    // Must follow the layout calls, which give the lines their parent: making a line visible
    // before that would open it as a window of its own.
    setFile(file, icon);
}

FileRow::~FileRow() = default;

void FileRow::setFile(const DetectedFile& file, const QIcon& icon)
{
    const FileRowText text = fileRowText(file);
    setIcon(icon);
    // The name and the type line are plain strings, so they always count as present, even when
    // empty.
    showLine(*m_name, text.name);
    showLine(*m_typeAndSize, text.typeAndSize);
    showLine(*m_pixels, text.pixels);
    showLine(*m_media, text.media);
    showLine(*m_pages, text.pages);
    showLine(*m_note, text.note);
}

void FileRow::setIcon(const QIcon& icon)
{
    m_icon->setPixmap(icon.pixmap(iconSide, iconSide));
}

QStringList FileRow::shownTexts() const
{
    QStringList texts;
    for (const TextBlock* line : {m_name, m_typeAndSize, m_pixels, m_media, m_pages, m_note}) {
        // Asks for the line's own hidden flag, not isVisible, which would be false for every line
        // while the window is not shown.
        if (!line->isHidden())
            texts.append(line->text());
    }
    return texts;
}

const TextBlock& FileRow::name() const
{
    return *m_name;
}

} // namespace sorvane

/*
 * Lays out an icon beside a column of labels and fills them from fileRowText. setFile writes every
 * line anew from the file, so a line whose text is gone is hidden. The name keeps the normal text
 * colour, while recolour dims the captions at construction and on palette changes.
 */
#include "FileRow.h"

#include "ColorScheme.h"
#include "FileRowText.h"
#include "Typography.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace sorvane {

namespace {

// File names and notes come from outside: they are shown as they are, never read as markup.
QLabel* plainLabel(const QFont& font)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// A line without text is hidden but its label keeps the old text, so a label's text alone does not
// tell whether it is shown.
void showLine(QLabel& label, const std::optional<QString>& text)
{
    label.setVisible(text.has_value());
    if (text && label.text() != *text)
        label.setText(*text);
}

} // namespace

FileRow::FileRow(const DetectedFile& file, const QIcon& icon, QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel)
    , m_name(plainLabel(systemFont(font(), 14, QFont::DemiBold)))
    , m_typeAndSize(plainLabel(systemFont(font(), captionPixels)))
    , m_pixels(plainLabel(systemFont(font(), captionPixels)))
    , m_media(plainLabel(systemFont(font(), captionPixels)))
    , m_pages(plainLabel(systemFont(font(), captionPixels)))
    , m_note(plainLabel(systemFont(font(), captionPixels)))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_icon->setFixedSize(iconSide, iconSide);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    m_name->setWordWrap(true);
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Two lines at the most: a longer name is cut at the second line's end.
    m_name->setMaximumHeight(static_cast<int>(std::ceil(2 * QFontMetricsF(m_name->font()).lineSpacing())));
    m_note->setWordWrap(true);
    for (QLabel* label : {m_name, m_typeAndSize, m_pixels, m_media, m_pages, m_note})
        lines->addWidget(label);
    row->addLayout(lines, 1);
    // Must follow the layouts above, which give the labels their parent. Making a label visible
    // without a parent would open it as a window of its own.
    setFile(file, icon);
    recolour();
}

FileRow::~FileRow() = default;

void FileRow::setFile(const DetectedFile& file, const QIcon& icon)
{
    const FileRowText text = fileRowText(file);
    m_icon->setPixmap(icon.pixmap(iconSide, iconSide));
    showLine(*m_name, text.name);
    showLine(*m_typeAndSize, text.typeAndSize);
    showLine(*m_pixels, text.pixels);
    showLine(*m_media, text.media);
    showLine(*m_pages, text.pages);
    showLine(*m_note, text.note);
}

QStringList FileRow::shownTexts() const
{
    QStringList texts;
    for (const QLabel* label : {m_name, m_typeAndSize, m_pixels, m_media, m_pages, m_note}) {
        // isHidden asks about the label itself. isVisible would be false for every line as long as
        // the row or its window is not shown.
        if (!label->isHidden())
            texts.append(label->text());
    }
    return texts;
}

void FileRow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        recolour();
    QWidget::changeEvent(event);
}

void FileRow::recolour()
{
    const QColor secondary = secondaryTextColor(palette());
    for (QLabel* label : {m_typeAndSize, m_pixels, m_media, m_pages, m_note})
        setForeground(*label, secondary);
}

} // namespace sorvane

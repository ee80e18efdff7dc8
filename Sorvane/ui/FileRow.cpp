#include "ui/FileRow.h"

#include "ui/ColorScheme.h"
#include "ui/FileRowText.h"
#include "ui/Typography.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace sorvane {

namespace {

// A wrapped line's height for a width means shaping its whole text, and the list asks every row again each time
// its content changes: a batch of a hundred pictures, which mostly carry the same note, would shape the same
// sentence hundreds of times. The answer depends only on the text, its font and screen, how the label lays it
// out and the width, so it is kept per process for all rows.
class WrappedLabel final : public QLabel {
public:
    int heightForWidth(int width) const override
    {
        static QHash<QString, int> known;
        constexpr qsizetype mostKnown = 4096;
        const QString key = QString::number(width) + u'\x1f' + QString::number(logicalDpiY()) + u'\x1f'
            + QString::number(textInteractionFlags().toInt()) + u'\x1f' + font().key() + u'\x1f' + text();
        const auto found = known.constFind(key);
        if (found != known.constEnd())
            return *found;
        const int height = QLabel::heightForWidth(width);
        if (known.size() >= mostKnown)
            known.clear();
        known.insert(key, height);
        return height;
    }
};

// File names and notes come from outside: they are shown as they are, never read as markup.
QLabel* plainLabel(const QFont& font, bool wrapped = false)
{
    QLabel* label = wrapped ? new WrappedLabel : new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wrapped);
    return label;
}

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
    , m_name(plainLabel(systemFont(font(), 14, QFont::DemiBold), true))
    , m_typeAndSize(plainLabel(systemFont(font(), captionPixels)))
    , m_pixels(plainLabel(systemFont(font(), captionPixels)))
    , m_media(plainLabel(systemFont(font(), captionPixels)))
    , m_pages(plainLabel(systemFont(font(), captionPixels)))
    , m_note(plainLabel(systemFont(font(), captionPixels), true))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_icon->setFixedSize(iconSide, iconSide);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Two lines at the most: a longer name is cut at the second line's end.
    m_name->setMaximumHeight(static_cast<int>(std::ceil(2 * QFontMetricsF(m_name->font()).lineSpacing())));
    for (QLabel* label : {m_name, m_typeAndSize, m_pixels, m_media, m_pages, m_note})
        lines->addWidget(label);
    row->addLayout(lines, 1);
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

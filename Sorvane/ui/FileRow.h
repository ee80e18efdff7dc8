#pragma once

#include "conversion/DetectedFile.h"

#include <QIcon>
#include <QWidget>

class QLabel;

namespace sorvane {

class TextBlock;

// One listed file: its icon, its name (at most two lines, selectable for copying, with an ellipsis where it is
// cut) and under it the caption lines of `fileRowText`, the note wrapped onto as many lines as it needs. Every
// line breaks inside a word that is wider than the row, so a row is never wider than the list it lies in. A
// row is updated in place when its file changes, never rebuilt.
class FileRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int iconSide = 36;
    static constexpr int mostNameLines = 2;

    FileRow(const DetectedFile& file, const QIcon& icon, QWidget* parent = nullptr);
    ~FileRow() override;

    void setFile(const DetectedFile& file, const QIcon& icon);
    // A new icon for the same file, as when a change of appearance redraws our own document symbol.
    void setIcon(const QIcon& icon);

    // The visible texts, top to bottom.
    QStringList shownTexts() const;
    const TextBlock& name() const;

private:
    QLabel* m_icon;
    TextBlock* m_name;
    TextBlock* m_typeAndSize;
    TextBlock* m_pixels;
    TextBlock* m_media;
    TextBlock* m_pages;
    TextBlock* m_note;
};

} // namespace sorvane

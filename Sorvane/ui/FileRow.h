#pragma once

#include "conversion/DetectedFile.h"

#include <QIcon>
#include <QWidget>

class QLabel;

namespace sorvane {

// One listed file: its icon, its name (at most two lines, selectable for copying) and under it the caption
// lines of `fileRowText`. A row is updated in place when its file changes, never rebuilt.
class FileRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int iconSide = 36;

    FileRow(const DetectedFile& file, const QIcon& icon, QWidget* parent = nullptr);
    ~FileRow() override;

    void setFile(const DetectedFile& file, const QIcon& icon);

    // The visible texts, top to bottom.
    QStringList shownTexts() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolour();

    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_typeAndSize;
    QLabel* m_pixels;
    QLabel* m_media;
    QLabel* m_pages;
    QLabel* m_note;
};

} // namespace sorvane

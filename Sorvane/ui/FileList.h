#pragma once

#include <QScrollArea>

#include <array>

class QVBoxLayout;

namespace sorvane {

// The scrolling list of the files card. It is as tall as its rows are at the width it is given, no less than
// the least height and no more than a cap the window sets between the least and the most height, and it shows
// its scroll bar exactly when its rows are taller than that. Both follow from its width, its rows and the cap
// alone, never from what was shown before, so the same rows at the same width always lie the same way.
class FileList final : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int leastHeight = 160;
    static constexpr int mostHeight = 290;

    explicit FileList(QWidget* parent = nullptr);
    ~FileList() override;

    // Where the rows go, top to bottom; it ends with a stretch that keeps them at the top.
    QVBoxLayout* rowLayout() const;
    QWidget* content() const;

    // The most the list may take, kept between the least and the most height.
    void setHeightCap(int cap);
    int heightCap() const;

    // The height the rows take at a width of the list, without a scroll bar beside them.
    int rowsHeightForWidth(int width) const;
    // Forgets the rows' heights worked out so far, as when rows came, went or changed.
    void forgetRowsHeights();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseScrollBar();

    QWidget* m_content;
    QVBoxLayout* m_rows;
    int m_cap = mostHeight;
    // The rows' heights at the last few widths asked for. The window asks the same widths many times over
    // while it chooses the list's height, and a hundred rows take their time to answer.
    struct RowsHeight {
        int width = -1;
        int height = 0;
    };
    mutable std::array<RowsHeight, 4> m_rowsHeights{};
    mutable std::size_t m_nextRowsHeight = 0;
};

} // namespace sorvane

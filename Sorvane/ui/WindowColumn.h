#pragma once

#include <QVBoxLayout>
#include <QWidget>

namespace sorvane {

// The scrolling content of the converter window: a diagonal gradient from the window colour at the top left
// to the accent at 0.045 at the bottom right, and on it one column, padded 30, its children 24 apart, at most
// 1100 wide and centred in the available width.
class WindowColumn final : public QWidget {
    Q_OBJECT

public:
    static constexpr int padding = 30;
    static constexpr int spacing = 24;
    static constexpr int maximumColumnWidth = 1100;

    explicit WindowColumn(QWidget* parent = nullptr);
    ~WindowColumn() override;

    // Where the header, the drop zone, the work area and the footer go, top to bottom.
    QVBoxLayout* columnLayout() const;
    // The column itself, for its geometry.
    QWidget* column() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_column;
    QVBoxLayout* m_layout;
};

} // namespace sorvane

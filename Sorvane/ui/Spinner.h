#pragma once

#include <QBasicTimer>
#include <QWidget>

namespace sorvane {

// A small indeterminate progress indicator: a ring of spokes whose bright spoke turns. It turns only while
// it is shown, so a hidden spinner costs nothing.
class Spinner final : public QWidget {
    Q_OBJECT

public:
    static constexpr int spokeCount = 12;

    explicit Spinner(QWidget* parent = nullptr, int diameter = 16);
    ~Spinner() override;

    // The spoke drawn brightest, 0 to spokeCount - 1.
    int phase() const;
    void setPhase(int phase);
    bool isSpinning() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int m_diameter;
    int m_phase = 0;
    QBasicTimer m_timer;
};

} // namespace sorvane

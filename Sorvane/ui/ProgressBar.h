#pragma once

#include <QProgressBar>
#include <QString>

namespace sorvane {

// The determinate bar of a running audio or video conversion: a rounded track filled in the accent colour.
// It stays a progress bar for assistive technology, labelled "Conversion progress", with a value of 0 to 1000.
class ProgressBar final : public QProgressBar {
    Q_OBJECT

public:
    static constexpr int steps = 1000;

    explicit ProgressBar(QWidget* parent = nullptr);
    ~ProgressBar() override;

    // A fraction from 0 to 1; anything outside is held to that range.
    void setFraction(double fraction);
    double fraction() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The whole percentage of a fraction, truncated as a progress report should be (never 100 before the end),
// but not pushed below the percentage it plainly is: 0.29 is 29, although 0.29 × 100 is 28.999… in binary.
int wholePercent(double fraction);

// The line under the bar, e.g. "50% · Keep the source drive connected until conversion finishes."
QString progressCaption(double fraction);

} // namespace sorvane

#pragma once

#include <QWidget>

class QLabel;

namespace sorvane {

// The last row of the window: "Originals stay untouched" with its shield, and on the right where the work
// happens, in small secondary type.
class WindowFooter final : public QWidget {
    Q_OBJECT

public:
    explicit WindowFooter(QWidget* parent = nullptr);
    ~WindowFooter() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolour();

    QLabel* m_icon;
    QLabel* m_promise;
    QLabel* m_place;
};

} // namespace sorvane

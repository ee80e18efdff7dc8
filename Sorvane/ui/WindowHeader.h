#pragma once

#include <QWidget>

class QLabel;

namespace sorvane {

class AppAppearance;
class AppearancePicker;

// The top row of the window: the application icon, the title "Sorvane" over the tagline, and on the right the
// Appearance pop-up.
class WindowHeader final : public QWidget {
    Q_OBJECT

public:
    static constexpr int iconSide = 72;

    explicit WindowHeader(AppAppearance& appearance, QWidget* parent = nullptr);
    ~WindowHeader() override;

    AppearancePicker& appearancePicker() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolour();

    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_tagline;
    AppearancePicker* m_picker;
};

} // namespace sorvane

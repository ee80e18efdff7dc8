#pragma once

#include <QPointer>
#include <QPushButton>

#include <memory>

class QMenu;

namespace sorvane {

class AppAppearance;

// The Appearance pop-up of the window's header: its label is the current choice's title with its symbol, and
// its menu is an Appearance menu of the appearance object, so that its check mark, the application menu's and
// the tray menu's always agree. It is as wide as its label needs, no wider, and draws the pop-up arrow of a
// menu button after its label.
class AppearancePicker final : public QPushButton {
    Q_OBJECT

public:
    explicit AppearancePicker(AppAppearance& appearance, QWidget* parent = nullptr);
    ~AppearancePicker() override;

    QMenu& pickerMenu() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void showSelection();

    QPointer<AppAppearance> m_appearance;
    std::unique_ptr<QMenu> m_menu;
};

} // namespace sorvane

#pragma once

#include <QWidget>

namespace sorvane {

class ChoicePicker;
class PlainLabel;

// A picker with its title shown before it, as the option and media pickers are laid out: "Resolution"
// followed by its list. The title is also the picker's accessible name.
class LabelledPicker final : public QWidget {
    Q_OBJECT

public:
    LabelledPicker(const QString& title, int pixels, QWidget* parent = nullptr);
    ~LabelledPicker() override;

    ChoicePicker& picker() const;
    QString title() const;

private:
    PlainLabel* m_title;
    ChoicePicker* m_picker;
};

} // namespace sorvane

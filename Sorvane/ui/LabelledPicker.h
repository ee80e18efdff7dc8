#pragma once

#include <QWidget>

#include <initializer_list>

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

    // The width the title needs on one line.
    int titleWidthHint() const;
    // Gives the title at least this width, so that the pickers of a group start at one edge.
    void setTitleWidth(int width);

private:
    PlainLabel* m_title;
    ChoicePicker* m_picker;
};

// Lines up the shown pickers of one group: every title as wide as the widest shown one, so the titles start at
// one edge and so do the pickers.
void alignTitles(std::initializer_list<LabelledPicker*> group);

} // namespace sorvane

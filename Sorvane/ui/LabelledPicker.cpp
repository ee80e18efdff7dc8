/*
 * Puts a title label and its picker in one row and lets several such rows share a title width. The
 * callers measure nothing themselves: alignTitles asks each row for its width hint, then widens
 * the titles.
 */
#include "ui/LabelledPicker.h"

#include "ui/ChoicePicker.h"
#include "ui/PlainLabel.h"
#include "ui/Typography.h"

#include <QHBoxLayout>

#include <algorithm>

namespace sorvane {

LabelledPicker::LabelledPicker(const QString& title, int pixels, QWidget* parent)
    : QWidget(parent)
    , m_title(new PlainLabel(title, {.pixels = pixels}))
    , m_picker(new ChoicePicker(title))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_picker->setFont(systemFont(font(), pixels));
    m_title->setBuddy(m_picker);
    row->addWidget(m_title);
    row->addWidget(m_picker, 1);
}

LabelledPicker::~LabelledPicker() = default;

ChoicePicker& LabelledPicker::picker() const
{
    return *m_picker;
}

QString LabelledPicker::title() const
{
    return m_title->text();
}

int LabelledPicker::titleWidthHint() const
{
    return m_title->sizeHint().width();
}

void LabelledPicker::setTitleWidth(int width)
{
    if (m_title->minimumWidth() != width)
        m_title->setMinimumWidth(width);
}

void alignTitles(std::initializer_list<LabelledPicker*> group)
{
    // Hidden is tested, not visible, because before the window is shown no row counts as visible
    // and the widest would stay 0. The width is still given to the hidden rows as well.
    int widest = 0;
    for (const LabelledPicker* picker : group) {
        if (!picker->isHidden())
            widest = std::max(widest, picker->titleWidthHint());
    }
    for (LabelledPicker* picker : group)
        picker->setTitleWidth(widest);
}

} // namespace sorvane

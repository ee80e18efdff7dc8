/*
 * Keeps tagged rows in step with a combo box's items, so that a row's position in m_rows is its
 * index in the box. Both lists are replaced together in setRows, which carries the selection over
 * by tag. A user's pick comes in through activated and leaves as tagChosen, while changes made by
 * setRows and showTag run with signals blocked.
 */
#include "ui/ChoicePicker.h"

#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QWheelEvent>

#include <algorithm>

namespace sorvane {

ChoicePicker::ChoicePicker(const QString& accessibleTitle, QWidget* parent)
    : QComboBox(parent)
{
    setAccessibleName(accessibleTitle);
    // Sized by a few characters rather than by its longest row, so a narrow card can hold it.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(leastCharacters);
    // The box emits activated for a user's choice, not for setCurrentIndex, and also when the row
    // already shown is picked again, so tagChosen may repeat the current tag.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && static_cast<std::size_t>(index) < m_rows.size())
            Q_EMIT tagChosen(m_rows[static_cast<std::size_t>(index)].tag);
    });
}

ChoicePicker::~ChoicePicker() = default;

void ChoicePicker::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

void ChoicePicker::paintEvent(QPaintEvent*)
{
    // As the combo box draws itself, but with the chosen title cut to the field with an ellipsis.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, std::max(0, field.width() - 2));
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void ChoicePicker::setRows(const std::vector<Row>& rows)
{
    if (rows == m_rows)
        return;
    // Read before m_rows changes, because currentTag looks the index up there. With tag 2 shown,
    // new rows tagged 5 and 2 select index 1; rows without a 2 select none.
    const std::optional<std::int64_t> shown = currentTag();
    const QSignalBlocker blocker(this);
    m_rows = rows;
    clear();
    for (const Row& row : m_rows)
        addItem(row.title);
    // Adding the first item to an empty box selects it, so the old tag, or no row, is put back
    // here.
    showTag(shown);
}

const std::vector<ChoicePicker::Row>& ChoicePicker::rows() const
{
    return m_rows;
}

void ChoicePicker::showTag(std::optional<std::int64_t> tag)
{
    int index = -1;
    if (tag) {
        // The first of several equal tags wins.
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].tag == *tag) {
                index = static_cast<int>(i);
                break;
            }
        }
    }
    if (index == currentIndex())
        return;
    const QSignalBlocker blocker(this);
    setCurrentIndex(index);
}

std::optional<std::int64_t> ChoicePicker::currentTag() const
{
    const int index = currentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= m_rows.size())
        return std::nullopt;
    return m_rows[static_cast<std::size_t>(index)].tag;
}

QStringList ChoicePicker::titles() const
{
    QStringList list;
    for (const Row& row : m_rows)
        list.append(row.title);
    return list;
}

} // namespace sorvane

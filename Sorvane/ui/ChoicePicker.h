#pragma once

#include <QComboBox>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace sorvane {

// A pop-up list whose rows each stand for one value (a tag). Filling it and showing the model's value never
// emits `tagChosen`: only the user's pick does. Refilling a plain combo box emits its index signals several
// times over (0, -1, 0), and wired to the model that would quietly rewrite an option the user never touched.
// It narrows with its card down to a few characters, and the chosen row's title then ends in an ellipsis
// rather than running under the arrow.
class ChoicePicker final : public QComboBox {
    Q_OBJECT

public:
    // The least width, in characters of the picker's font.
    static constexpr int leastCharacters = 6;

    struct Row {
        QString title;
        std::int64_t tag = 0;
        friend bool operator==(const Row&, const Row&) = default;
    };

    explicit ChoicePicker(const QString& accessibleTitle, QWidget* parent = nullptr);
    ~ChoicePicker() override;

    // Replaces the rows when they differ from the current ones; an open pop-up stays open when they do not.
    void setRows(const std::vector<Row>& rows);
    const std::vector<Row>& rows() const;

    // Selects the row of `tag`, or no row (index -1) when no row has it.
    void showTag(std::optional<std::int64_t> tag);
    // The selected row's tag, none when no row is selected.
    std::optional<std::int64_t> currentTag() const;

    QStringList titles() const;

Q_SIGNALS:
    // The user picked the row of `tag`.
    void tagChosen(std::int64_t tag);

protected:
    // A wheel turned over a closed list scrolls the window around it, as over any pop-up button: a combo box
    // would otherwise step through its rows and change an option while the user only scrolls the options.
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Row> m_rows;
};

} // namespace sorvane

#pragma once

#include <QBoxLayout>
#include <QColor>
#include <QWidget>

namespace sorvane {

// A painted rounded panel holding a box layout: the files and options cards, and the flatter rows of the
// output folder, the busy state and errors.
class Card final : public QWidget {
    Q_OBJECT

public:
    // What the card is filled with, in the colours of the palette's scheme.
    enum class Fill { cardBackground, warning };

    struct Look {
        qreal cornerRadius = 18;
        int padding = 20;
        int spacing = 14;
        QBoxLayout::Direction direction = QBoxLayout::TopToBottom;
        Fill fill = Fill::cardBackground;
        qreal fillOpacity = 1;
        // A hairline in the text colour at 0.06 inside the edge.
        bool bordered = true;
    };

    // The files and options cards: radius 18, padded 20, a column spaced 14, with the hairline.
    static Look cardLook();
    // The output-folder and busy rows: radius 16, padded 18, a row, on the card background at 0.7.
    static Look panelRowLook();

    explicit Card(const Look& look, QWidget* parent = nullptr);
    ~Card() override;

    // Where the card's content goes; its margins are the padding.
    QBoxLayout* contentLayout() const;
    const Look& look() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
    QBoxLayout* m_layout;
};

} // namespace sorvane

#pragma once

#include <QLabel>

namespace sorvane {

// A label for texts that come from the model or from files, and for the window's fixed sentences: always
// shown as plain text (a file named "a <b>bold</b> name.png" reads exactly so), in one of the window's type
// sizes, in the primary or the dimmed secondary colour, which it keeps across changes of appearance.
class PlainLabel final : public QLabel {
    Q_OBJECT

public:
    enum class Tone { primary, secondary };

    struct Look {
        int pixels = 13;
        QFont::Weight weight = QFont::Normal;
        Tone tone = Tone::primary;
        // Wraps onto as many lines as it needs.
        bool wraps = false;
    };

    explicit PlainLabel(const QString& text, const Look& look, QWidget* parent = nullptr);
    ~PlainLabel() override;

    // Sets the text only when it differs, so a selection made in it survives an unchanged update.
    void showText(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolour();

    Look m_look;
};

} // namespace sorvane

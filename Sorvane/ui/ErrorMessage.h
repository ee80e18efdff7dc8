#pragma once

#include "ui/Card.h"

class QLabel;

namespace sorvane {

class TextBlock;

// An error text in orange with a warning sign: boxed on a faint orange panel when files are listed, or plain
// in the column without a background when the batch is empty. The text is shown exactly as given, wrapped,
// never read as markup.
class ErrorMessage final : public QWidget {
    Q_OBJECT

public:
    enum class Look { boxed, plain };

    explicit ErrorMessage(Look look, QWidget* parent = nullptr);
    ~ErrorMessage() override;

    void setText(const QString& text);
    QString text() const;
    Look look() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolour();

    Look m_look;
    Card* m_panel;
    QLabel* m_icon;
    TextBlock* m_text;
};

} // namespace sorvane

#pragma once

#include <QAbstractButton>

namespace sorvane {

// A button that reads as a link: its text in the accent colour, no frame. Used for "Clear" and "Use Original
// Folders". The text is drawn as it is, so an "&" in it is never taken for a keyboard mnemonic.
class LinkButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit LinkButton(const QString& label, QWidget* parent = nullptr);
    ~LinkButton() override;

    QString label() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Kept apart from the button's own text, which would turn "&" into a keyboard mnemonic.
    QString m_label;
};

} // namespace sorvane

#pragma once

#include <QAbstractButton>

class QShortcut;

namespace sorvane {

class Spinner;

// The window's main button: filled in the action colour, "Convert File" or "Convert Files" with an arrow, and
// a spinner before the text while a batch is busy. Ctrl+Return (and Ctrl+Enter on the keypad) press it, but
// never while it is disabled.
class ConvertButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ConvertButton(QWidget* parent = nullptr);
    ~ConvertButton() override;

    // One file reads "Convert File", any other count "Convert Files".
    void setFileCount(qsizetype count);
    void setBusy(bool busy);
    bool isBusy() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont labelFont() const;
    void placeSpinner();

    Spinner* m_spinner;
    QShortcut* m_keypadShortcut;
    bool m_busy = false;
};

} // namespace sorvane

#pragma once

#include "ui/Symbol.h"

#include <QWidget>

class QLabel;

namespace sorvane {

class PlainLabel;

// The small spaced-out heading of a card with its symbol: "YOUR FILES", "CONVERT TO".
class SectionHeading final : public QWidget {
    Q_OBJECT

public:
    SectionHeading(Symbol symbol, const QString& text, QWidget* parent = nullptr);
    ~SectionHeading() override;

    QString text() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolour();

    Symbol m_symbol;
    QLabel* m_icon;
    PlainLabel* m_text;
};

} // namespace sorvane

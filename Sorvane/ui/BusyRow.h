#pragma once

#include <QWidget>

class QPushButton;

namespace sorvane {

class ConverterModel;
class PlainLabel;
class Spinner;

// Shown while a first batch is being identified: a spinner, the model's status and "Cancel". It is one
// container for assistive technology, whose spinner, text and button stay reachable inside it.
class BusyRow final : public QWidget {
    Q_OBJECT

public:
    explicit BusyRow(ConverterModel& model, QWidget* parent = nullptr);
    ~BusyRow() override;

    void refresh();

    PlainLabel& status() const;
    QPushButton& cancelButton() const;

private:
    ConverterModel& m_model;
    Spinner* m_spinner;
    PlainLabel* m_status;
    QPushButton* m_cancel;
};

} // namespace sorvane

#pragma once

#include <QWidget>

class QPushButton;

namespace sorvane {

class ConvertButton;
class ConverterModel;
class PlainLabel;
class Spinner;
class TextBlock;

// The row under the options: the model's status with the size of the outputs under it, "Cancel" while a
// batch is busy or "Show in Folder" once outputs are saved, and the Convert button.
class ActionRow final : public QWidget {
    Q_OBJECT

public:
    explicit ActionRow(ConverterModel& model, QWidget* parent = nullptr);
    ~ActionRow() override;

    void refresh();

    // The status column's visible lines, top to bottom.
    QStringList statusLines() const;
    QPushButton& cancelButton() const;
    QPushButton& showInFolderButton() const;
    ConvertButton& convertButton() const;

private:
    ConverterModel& m_model;
    TextBlock* m_status;
    QWidget* m_preparing;
    Spinner* m_preparingSpinner;
    PlainLabel* m_preparingText;
    PlainLabel* m_estimate;
    PlainLabel* m_mediaNote;
    QPushButton* m_cancel;
    QPushButton* m_showInFolder;
    ConvertButton* m_convert;
};

} // namespace sorvane

#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace sorvane {

class Card;
class ConverterModel;
class LinkButton;
class TextBlock;

// Where the outputs go: beside each original, or in a chosen folder, with the buttons to choose a folder and
// to go back to the originals' folders.
class OutputFolderRow final : public QWidget {
    Q_OBJECT

public:
    explicit OutputFolderRow(ConverterModel& model, QWidget* parent = nullptr);
    ~OutputFolderRow() override;

    void refresh();

    TextBlock& destination() const;
    LinkButton& useOriginalFoldersButton() const;
    QPushButton& chooseFolderButton() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolour();

    ConverterModel& m_model;
    Card* m_panel;
    QLabel* m_icon;
    TextBlock* m_destination;
    LinkButton* m_useOriginalFolders;
    QPushButton* m_chooseFolder;
};

} // namespace sorvane

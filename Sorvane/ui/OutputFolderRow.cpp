/*
 * Shows where outputs will be saved and passes the two folder buttons' clicks to the
 * ConverterModel. The buttons change only the model; the row shows the outcome at the next
 * refresh(), which its owner has to call. The icon follows the palette instead, through
 * changeEvent() and recolour().
 */
#include "ui/OutputFolderRow.h"

#include "ui/Card.h"
#include "ui/ColorScheme.h"
#include "ui/DisplayText.h"
#include "ui/LinkButton.h"
#include "ui/PlainLabel.h"
#include "ui/Symbol.h"
#include "ui/TextBlock.h"
#include "ui/Typography.h"
#include "workflow/ConverterModel.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sorvane {

namespace {

constexpr int iconSide = title2Pixels + 5;

} // namespace

OutputFolderRow::OutputFolderRow(ConverterModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_panel(new Card(Card::panelRowLook()))
    , m_icon(new QLabel)
    // One line: a long folder name ends in an ellipsis, and its tooltip holds the whole path.
    , m_destination(new TextBlock(QString(), {.pixels = 13, .mostLines = 1, .secondary = true}))
    , m_useOriginalFolders(new LinkButton(QStringLiteral("Use Original Folders")))
    , m_chooseFolder(new QPushButton(QStringLiteral("Choose Folder\u2026")))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_panel);
    QBoxLayout* row = m_panel->contentLayout();
    m_icon->setFixedSize(iconSide, iconSide);
    row->addWidget(m_icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new PlainLabel(QStringLiteral("Save converted files"), {.pixels = 13, .weight = QFont::DemiBold}));
    texts->addWidget(m_destination);
    // The stretch gives the spare width to the texts, so the buttons stay at the right edge.
    row->addLayout(texts, 1);
    m_useOriginalFolders->setFont(systemFont(font(), 13));
    row->addWidget(m_useOriginalFolders);
    row->addWidget(m_chooseFolder);

    // Back beside the originals: nothing is chosen and no estimate is asked for, as the folder is no part of
    // what a preparation depends on.
    connect(m_useOriginalFolders, &LinkButton::clicked, this, [this] { m_model.setCustomFolder(std::nullopt); });
    connect(m_chooseFolder, &QPushButton::clicked, this, [this] { m_model.chooseOutputFolder(); });
    // The icon has no picture until this call; a palette change may never come to supply one.
    recolour();
    refresh();
}

OutputFolderRow::~OutputFolderRow() = default;

void OutputFolderRow::refresh()
{
    // Disables both buttons with the row, so the folder cannot be changed from here during a run.
    setEnabled(!m_model.busy());
    m_destination->setText(m_model.destinationName());
    // A reference into the model, used only within this call.
    const std::optional<FileUrl>& folder = m_model.customFolder();
    const QString tip = folder ? plainToolTip(folder->path())
                               : plainToolTip(QStringLiteral("Each output is saved in the same folder as its original."));
    // Setting a tooltip sends the widget a change event, so an equal one is left alone.
    if (m_destination->toolTip() != tip)
        m_destination->setToolTip(tip);
    // With no chosen folder there is nothing to go back from, so the button is hidden.
    m_useOriginalFolders->setVisible(folder.has_value());
}

TextBlock& OutputFolderRow::destination() const
{
    return *m_destination;
}

LinkButton& OutputFolderRow::useOriginalFoldersButton() const
{
    return *m_useOriginalFolders;
}

QPushButton& OutputFolderRow::chooseFolderButton() const
{
    return *m_chooseFolder;
}

void OutputFolderRow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        recolour();
    QWidget::changeEvent(event);
}

// A pixmap has its colour painted in, so it must be drawn again when the palette turns light or
// dark.
void OutputFolderRow::recolour()
{
    m_icon->setPixmap(symbolIcon(Symbol::folderFill, tealColor(colorScheme(palette()))).pixmap(iconSide, iconSide));
}

} // namespace sorvane

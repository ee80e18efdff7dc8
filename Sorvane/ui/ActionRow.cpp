/*
 * Shows the converter model's state beside the buttons that act on it. Clicks go straight to the
 * model and change nothing here. refresh reads the model back and sets texts, visibility and
 * enabled state together, so it has to be called after the model changes; the constructor connects
 * only the buttons. statusLines reads its answer from the widgets, not from the model.
 */
#include "ui/ActionRow.h"

#include "ui/ActionRowText.h"
#include "ui/ConvertButton.h"
#include "ui/PlainLabel.h"
#include "ui/Spinner.h"
#include "ui/TextBlock.h"
#include "ui/Typography.h"
#include "workflow/ConverterModel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace sorvane {

ActionRow::ActionRow(ConverterModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    // The status may name a file; a long name breaks onto the next line rather than widening the row.
    , m_status(new TextBlock(QString(), {.pixels = 14, .weight = QFont::Medium}))
    , m_preparing(new QWidget)
    , m_preparingSpinner(new Spinner)
    , m_preparingText(new PlainLabel(preparingEstimateText(), {.pixels = captionPixels, .tone = PlainLabel::Tone::secondary}))
    , m_estimate(new PlainLabel(QString(), {.pixels = captionPixels, .tone = PlainLabel::Tone::secondary}))
    , m_mediaNote(new PlainLabel(mediaEstimateNote(), {.pixels = captionPixels, .tone = PlainLabel::Tone::secondary, .wraps = true}))
    , m_cancel(new QPushButton(QStringLiteral("Cancel")))
    , m_showInFolder(new QPushButton(QStringLiteral("Show in Folder")))
    , m_convert(new ConvertButton)
{
    // The widgets are made without a parent and become children of the row as their layouts are
    // installed in it, so Qt deletes them with it.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(m_status);
    auto* preparingLine = new QHBoxLayout(m_preparing);
    preparingLine->setContentsMargins(0, 0, 0, 0);
    preparingLine->setSpacing(7);
    preparingLine->addWidget(m_preparingSpinner);
    preparingLine->addWidget(m_preparingText);
    preparingLine->addStretch(1);
    column->addWidget(m_preparing);
    column->addWidget(m_estimate);
    column->addWidget(m_mediaNote);
    // Only the column stretches, so the spare width goes to the status text and the buttons keep
    // their size.
    row->addLayout(column, 1);
    row->addWidget(m_cancel);
    row->addWidget(m_showInFolder);
    row->addWidget(m_convert);

    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancel(); });
    connect(m_showInFolder, &QPushButton::clicked, this, [this] { m_model.revealResults(); });
    connect(m_convert, &ConvertButton::clicked, this, [this] { m_model.convert(); });
    // Comes last, because a widget that still had no parent would open as a window of its own when
    // made visible.
    refresh();
}

ActionRow::~ActionRow() = default;

void ActionRow::refresh()
{
    const bool busy = m_model.busy();
    const bool media = m_model.includesMedia();
    m_status->setText(m_model.status());

    const bool estimating = m_model.estimating();
    const std::optional<std::int64_t> estimate = m_model.estimate();
    m_preparing->setVisible(estimating);
    // While a new estimate is worked out, the preparing line takes the place of the old one.
    // has_value() tests presence only, so an estimate of 0 bytes is shown.
    m_estimate->setVisible(!estimating && estimate.has_value());
    // "saved" only while the estimate describes the outputs the last conversion saved; an estimate for options
    // changed since is only prepared (or estimated), even though the saved outputs are still listed.
    const EstimateWord word = estimateWord(m_model.estimateSaved(), media);
    if (!estimating && estimate)
        m_estimate->showText(estimateLine(m_model.outputCount(), *estimate, word));
    m_mediaNote->setVisible(!estimating && estimate && word == EstimateWord::estimated);

    m_cancel->setVisible(busy);
    m_showInFolder->setVisible(!busy && !m_model.results().empty());
    m_convert->setFileCount(static_cast<qsizetype>(m_model.files().size()));
    m_convert->setBusy(busy);
    m_convert->setEnabled(!busy && !m_model.commonFormats().empty());
}

QStringList ActionRow::statusLines() const
{
    QStringList lines{m_status->text()};
    // isHidden() tells what refresh set on the widget itself; isVisible() would be false for every
    // line until the window is shown.
    if (!m_preparing->isHidden())
        lines.append(m_preparingText->text());
    if (!m_estimate->isHidden())
        lines.append(m_estimate->text());
    if (!m_mediaNote->isHidden())
        lines.append(m_mediaNote->text());
    return lines;
}

QPushButton& ActionRow::cancelButton() const
{
    return *m_cancel;
}

QPushButton& ActionRow::showInFolderButton() const
{
    return *m_showInFolder;
}

ConvertButton& ActionRow::convertButton() const
{
    return *m_convert;
}

} // namespace sorvane

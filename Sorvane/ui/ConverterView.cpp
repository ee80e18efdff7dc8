#include "ui/ConverterView.h"

#include "ui/ActionRow.h"
#include "ui/AppAppearance.h"
#include "ui/BusyRow.h"
#include "ui/DropZone.h"
#include "ui/ErrorMessage.h"
#include "ui/FilesCard.h"
#include "ui/OptionsCard.h"
#include "ui/OutputFolderRow.h"
#include "ui/PlainLabel.h"
#include "ui/ProgressBar.h"
#include "ui/Typography.h"
#include "ui/UrlDroppedItem.h"
#include "ui/WindowColumn.h"
#include "ui/WindowFooter.h"
#include "ui/WindowHeader.h"
#include "workflow/ConverterModel.h"

#include <QEvent>
#include <QHBoxLayout>

namespace sorvane {

ConverterView::ConverterView(ConverterModel& model, QWidget* parent)
    : QScrollArea(parent)
    , m_model(model)
    , m_column(new WindowColumn)
    , m_header(new WindowHeader(AppAppearance::shared()))
    , m_dropZone(new DropZone)
    , m_workArea(new QWidget)
    , m_files(new FilesCard(model))
    , m_options(new OptionsCard(model))
    , m_outputFolder(new OutputFolderRow(model))
    , m_errorBox(new ErrorMessage(ErrorMessage::Look::boxed))
    , m_actionRow(new ActionRow(model))
    , m_progressBar(new ProgressBar)
    , m_progressCaption(new PlainLabel(QString(), {.pixels = captionPixels, .tone = PlainLabel::Tone::secondary}))
    , m_busyRow(new BusyRow(model))
    , m_shortError(new ErrorMessage(ErrorMessage::Look::plain))
    , m_footer(new WindowFooter)
    , m_estimateObserver(model)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidget(m_column);
    // The column's height settles only when its layout has run (rows added, notes wrapped at the new width),
    // so the list is fitted again after each of its layouts.
    m_column->installEventFilter(this);

    auto* cards = new QHBoxLayout(m_workArea);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(20);
    // The two cards share the row equally, whatever their contents ask for.
    for (QWidget* card : std::initializer_list<QWidget*>{m_files, m_options}) {
        QSizePolicy policy = card->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        policy.setHorizontalStretch(1);
        card->setSizePolicy(policy);
        cards->addWidget(card, 1, Qt::AlignTop);
    }

    const std::pair<QWidget*, const char*> parts[] = {{m_header, "header"}, {m_dropZone, "dropZone"},
        {m_workArea, "workArea"}, {m_outputFolder, "outputFolderRow"}, {m_errorBox, "errorBox"},
        {m_actionRow, "actionRow"}, {m_progressBar, "progressBar"}, {m_progressCaption, "progressCaption"},
        {m_busyRow, "busyRow"}, {m_shortError, "shortError"}, {m_footer, "footer"}};
    for (const auto& [part, name] : parts) {
        part->setObjectName(QString::fromLatin1(name));
        m_column->columnLayout()->addWidget(part);
    }

    m_dropZone->setDropHandler(
        [this](const QList<QUrl>& urls) { return m_model.acceptDrop(UrlDroppedItem::itemsOf(urls)); });
    connect(m_dropZone, &DropZone::clicked, this, [this] { m_model.chooseFiles(); });

    for (const auto signal : {&ConverterModel::filesChanged, &ConverterModel::formatChanged,
             &ConverterModel::qualityChanged, &ConverterModel::dpiChanged, &ConverterModel::pagesChanged,
             &ConverterModel::wordModeChanged, &ConverterModel::recognizeTextChanged,
             &ConverterModel::passwordChanged, &ConverterModel::mediaOptionsChanged, &ConverterModel::progressChanged,
             &ConverterModel::customFolderChanged, &ConverterModel::busyChanged, &ConverterModel::estimatingChanged,
             &ConverterModel::estimateChanged, &ConverterModel::outputCountChanged,
             &ConverterModel::estimateSavedChanged, &ConverterModel::statusChanged, &ConverterModel::errorChanged,
             &ConverterModel::resultsChanged})
        connect(&m_model, signal, this, &ConverterView::scheduleRefresh);
    refresh();
}

ConverterView::~ConverterView() = default;

void ConverterView::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, &ConverterView::refresh, Qt::QueuedConnection);
}

void ConverterView::refreshNow()
{
    refresh();
    m_files->makeWaitingRows();
}

void ConverterView::refresh()
{
    m_refreshQueued = false;
    const bool listed = !m_model.files().empty();
    const bool busy = m_model.busy();
    const std::optional<QString>& error = m_model.error();
    const std::optional<double> progress = m_model.progress();

    m_dropZone->setFilesListed(listed);
    m_dropZone->setClickEnabled(!busy);

    m_workArea->setVisible(listed);
    m_outputFolder->setVisible(listed);
    m_errorBox->setVisible(listed && error.has_value());
    m_actionRow->setVisible(listed);
    m_progressBar->setVisible(listed && progress.has_value());
    m_progressCaption->setVisible(listed && progress.has_value());
    m_busyRow->setVisible(!listed && busy);
    m_shortError->setVisible(!listed && !busy && error.has_value());

    if (listed) {
        m_files->refresh();
        m_options->refresh();
        m_outputFolder->refresh();
        m_actionRow->refresh();
        if (error && m_errorBox->text() != *error)
            m_errorBox->setText(*error);
        if (progress) {
            m_progressBar->setFraction(*progress);
            m_progressCaption->showText(sorvane::progressCaption(*progress));
        }
    } else {
        // The rows of a cleared batch go now, not when the next batch arrives.
        m_files->refresh();
        if (busy)
            m_busyRow->refresh();
        if (error && !busy && m_shortError->text() != *error)
            m_shortError->setText(*error);
    }
    fitListToViewport();
    m_estimateObserver.look();
}

void ConverterView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitListToViewport();
}

bool ConverterView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_column && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        scheduleFit();
    return QScrollArea::eventFilter(watched, event);
}

void ConverterView::scheduleFit()
{
    if (m_fitQueued)
        return;
    m_fitQueued = true;
    QMetaObject::invokeMethod(this, &ConverterView::fitListToViewport, Qt::QueuedConnection);
}

void ConverterView::fitListToViewport()
{
    m_fitQueued = false;
    if (m_workArea->isHidden())
        return;
    // Everything in the column but the list keeps its height; the list gets what is left of the viewport.
    const int width = viewport()->width();
    const int column = m_column->hasHeightForWidth() ? m_column->heightForWidth(width) : m_column->sizeHint().height();
    const int others = column - m_files->list().height();
    m_files->setListHeightBudget(viewport()->height() - others);
}

QStringList ConverterView::shownParts() const
{
    QStringList shown;
    const QVBoxLayout* layout = m_column->columnLayout();
    for (int i = 0; i < layout->count(); ++i) {
        const QWidget* part = layout->itemAt(i)->widget();
        if (part && !part->isHidden())
            shown.append(part->objectName());
    }
    return shown;
}

WindowHeader& ConverterView::header() const { return *m_header; }
DropZone& ConverterView::dropZone() const { return *m_dropZone; }
FilesCard& ConverterView::filesCard() const { return *m_files; }
OptionsCard& ConverterView::optionsCard() const { return *m_options; }
OutputFolderRow& ConverterView::outputFolderRow() const { return *m_outputFolder; }
ErrorMessage& ConverterView::errorBox() const { return *m_errorBox; }
ActionRow& ConverterView::actionRow() const { return *m_actionRow; }
ProgressBar& ConverterView::progressBar() const { return *m_progressBar; }
PlainLabel& ConverterView::progressCaption() const { return *m_progressCaption; }
BusyRow& ConverterView::busyRow() const { return *m_busyRow; }
ErrorMessage& ConverterView::shortError() const { return *m_shortError; }
WindowFooter& ConverterView::footer() const { return *m_footer; }
const EstimateObserver& ConverterView::estimateObserver() const { return m_estimateObserver; }

} // namespace sorvane

#include "ui/ConverterView.h"

#include "ui/ActionRow.h"
#include "ui/AppAppearance.h"
#include "ui/BusyRow.h"
#include "ui/DropZone.h"
#include "ui/ErrorMessage.h"
#include "ui/FilesCard.h"
#include "ui/LayoutSizes.h"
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

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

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
    // Every part narrows to the window's width, so the column never scrolls sideways; whether it scrolls
    // down is chosen with the list's height (fitColumn).
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(m_column);
    // The column's height settles only when its layout has run (rows added, notes wrapped at the new width),
    // so the column is fitted again after each of its layouts.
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

    keepFocusWhileBusy(busy);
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
    if (!busy && m_wasBusy) {
        // Back where it was before the batch took it, when that is still there to take it.
        if (QWidget* focus = m_focusBeforeBusy.data();
            focus && focus->isVisible() && focus->isEnabled() && focus->focusPolicy() != Qt::NoFocus)
            focus->setFocus(Qt::OtherFocusReason);
        m_focusBeforeBusy.clear();
    }
    m_wasBusy = busy;
    m_estimateObserver.look();
}

void ConverterView::keepFocusWhileBusy(bool busy)
{
    // Disabling the options and the folder row for the batch moves the focus away from them; the widget
    // that had it is remembered first, before anything is disabled.
    if (!busy || m_wasBusy)
        return;
    QWidget* focus = QApplication::focusWidget();
    m_focusBeforeBusy = focus && isAncestorOf(focus) ? focus : nullptr;
}

void ConverterView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitColumn();
}

bool ConverterView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_column && event->type() == QEvent::LayoutRequest)
        fitColumn();
    return QScrollArea::eventFilter(watched, event);
}

int ConverterView::scrollBarGutter() const
{
    // The width the scroll bar takes from the column; none where the style lays it over the content.
    QStyleOption option;
    option.initFrom(this);
    const int overlap = style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, &option, this);
    return overlap == 0 ? verticalScrollBar()->sizeHint().width() : 0;
}

int ConverterView::columnHeight(int width) const
{
    // As the scroll area sizes its widget: the height for the width, never less than the layout's least.
    return std::max(m_column->heightForWidth(width), m_column->minimumSizeHint().height());
}

std::optional<int> ConverterView::largestListCap(int width, int height)
{
    // The column's height only grows with the list's, so the largest list that lets the column fit is found
    // by halving; none when even the least list is too tall.
    const auto fits = [&](int cap) {
        m_files->setListHeightCap(cap);
        forgetLayoutSizesUpTo(m_files->list(), *m_column);
        return columnHeight(width) <= height;
    };
    int low = FilesCard::leastListHeight;
    int high = FilesCard::mostListHeight;
    if (fits(high))
        return high;
    if (!fits(low))
        return std::nullopt;
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle;
    }
    return low;
}

void ConverterView::fitColumn()
{
    // Measuring sets list heights, which ask for layouts again; those come back here and find nothing changed.
    if (m_fitting)
        return;
    const QSize area = size();
    if (area.isEmpty())
        return;
    m_fitting = true;
    const int gutter = scrollBarGutter();
    const int listCap = m_files->list().heightCap();
    const bool unchanged = m_fit && m_fit->area == area && m_fit->listCap == listCap
        && m_fit->wideHeight == columnHeight(area.width()) && m_fit->narrowHeight == columnHeight(area.width() - gutter);
    if (!unchanged) {
        // First without a scroll bar: the column fits when it does at the whole width with the list at some
        // height between its least and its most. Otherwise the window scrolls.
        Fit fit{.area = area};
        if (m_workArea->isHidden()) {
            fit.listCap = listCap;
            fit.scrolls = columnHeight(area.width()) > area.height();
        } else if (const std::optional<int> cap = largestListCap(area.width(), area.height())) {
            fit.listCap = *cap;
        } else {
            // The window scrolls: the list keeps no more than it can have without making the column any
            // taller than with the list at its least, which is what a taller options card beside it allows.
            const int width = area.width() - gutter;
            m_files->setListHeightCap(FilesCard::leastListHeight);
            forgetLayoutSizesUpTo(m_files->list(), *m_column);
            fit.listCap = largestListCap(width, columnHeight(width)).value_or(FilesCard::leastListHeight);
            fit.scrolls = true;
        }
        m_files->setListHeightCap(fit.listCap);
        forgetLayoutSizesUpTo(m_files->list(), *m_column);
        const Qt::ScrollBarPolicy policy = fit.scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        if (verticalScrollBarPolicy() != policy)
            setVerticalScrollBarPolicy(policy);
        fit.wideHeight = columnHeight(area.width());
        fit.narrowHeight = columnHeight(area.width() - gutter);
        m_fit = fit;
    }
    m_fitting = false;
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

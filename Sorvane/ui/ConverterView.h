#pragma once

#include "ui/EstimateObserver.h"

#include <QPointer>
#include <QScrollArea>

#include <optional>

class QLabel;

namespace sorvane {

class ActionRow;
class BusyRow;
class ConverterModel;
class DropZone;
class ErrorMessage;
class FilesCard;
class OptionsCard;
class OutputFolderRow;
class PlainLabel;
class ProgressBar;
class WindowColumn;
class WindowFooter;
class WindowHeader;

// The whole content of the converter window, in a scrolling column: the header, the drop zone, and with files
// listed the files and options cards, the output folder, the error box, the action row and the progress of a
// media conversion; with no files, the busy row or a short error; the footer last. It holds no conversion
// state: every part shows the model and writes to it only what the user does.
//
// Each part is built once. When the model announces a change, one update is queued, so a burst of
// announcements is shown once; the parts are then updated in place and shown or hidden, so focus, a field's
// caret, the list's scroll position and an open pop-up all survive it. The rows of a large batch are made a
// few per turn after it, so the window keeps turning. After that update the estimate observer looks for
// changed options, outside any setter of the model.
//
// The column always fits the window's width; it never scrolls sideways. Whether it scrolls down, and how much
// height the file list gives up so that Convert stays in view, is worked out from the window's size and what
// the column shows, never from what it showed before: one state of the model at one size is one layout.
// While a batch converts the options are disabled, which takes the keyboard focus from them; it goes back
// where it was when the batch is done.
class ConverterView final : public QScrollArea {
    Q_OBJECT

public:
    explicit ConverterView(ConverterModel& model, QWidget* parent = nullptr);
    ~ConverterView() override;

    // The column's parts that are not hidden, top to bottom, by object name: "header", "dropZone", "workArea",
    // "outputFolderRow", "errorBox", "actionRow", "progressBar", "progressCaption", "busyRow", "shortError",
    // "footer".
    QStringList shownParts() const;

    // Shows the model's state now, every file's row included, rather than over the next turns of the event loop.
    void refreshNow();

    WindowHeader& header() const;
    DropZone& dropZone() const;
    FilesCard& filesCard() const;
    OptionsCard& optionsCard() const;
    OutputFolderRow& outputFolderRow() const;
    ErrorMessage& errorBox() const;
    ActionRow& actionRow() const;
    ProgressBar& progressBar() const;
    PlainLabel& progressCaption() const;
    BusyRow& busyRow() const;
    ErrorMessage& shortError() const;
    WindowFooter& footer() const;
    const EstimateObserver& estimateObserver() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the last fit chose, and the column's heights it was chosen for.
    struct Fit {
        QSize area;
        int wideHeight = 0;
        int narrowHeight = 0;
        int listCap = 0;
        bool scrolls = false;
    };

    void scheduleRefresh();
    void refresh();
    void keepFocusWhileBusy(bool busy);
    void fitColumn();
    std::optional<int> largestListCap(int width, int height);
    int columnHeight(int width) const;
    int scrollBarGutter() const;

    ConverterModel& m_model;
    WindowColumn* m_column;
    WindowHeader* m_header;
    DropZone* m_dropZone;
    QWidget* m_workArea;
    FilesCard* m_files;
    OptionsCard* m_options;
    OutputFolderRow* m_outputFolder;
    ErrorMessage* m_errorBox;
    ActionRow* m_actionRow;
    ProgressBar* m_progressBar;
    PlainLabel* m_progressCaption;
    BusyRow* m_busyRow;
    ErrorMessage* m_shortError;
    WindowFooter* m_footer;
    EstimateObserver m_estimateObserver;
    bool m_refreshQueued = false;
    bool m_wasBusy = false;
    QPointer<QWidget> m_focusBeforeBusy;
    std::optional<Fit> m_fit;
    bool m_fitting = false;
};

} // namespace sorvane

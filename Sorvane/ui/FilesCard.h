#pragma once

#include "ui/FileIconCache.h"
#include "ui/FileList.h"

#include <QWidget>

#include <vector>

class QTimer;

namespace sorvane {

class Card;
class ConverterModel;
class FileRow;
class LinkButton;

// The "YOUR FILES" card: a row per listed file in a list that scrolls past 290 pixels, and "Clear". A row
// stays the same widget for as long as its file is listed, so the list keeps its scroll position and a
// selection in a name while the model publishes.
//
// Making, showing and laying out a row costs one to two milliseconds, so a large batch would hold
// the window still for several frames. Rows are therefore made at most `rowsPerTurn` per turn of the event
// loop, in list order; the rows not made yet wait in their places and a later refresh re-sorts them with the
// rest, so the list always ends as exactly the model's list.
class FilesCard final : public QWidget {
    Q_OBJECT

public:
    static constexpr int leastListHeight = FileList::leastHeight;
    static constexpr int mostListHeight = FileList::mostHeight;
    static constexpr int rowsPerTurn = 6;

    explicit FilesCard(ConverterModel& model, QWidget* parent = nullptr);
    ~FilesCard() override;

    void refresh();
    // Makes the rows still waiting now rather than over the next turns of the event loop.
    void makeWaitingRows();
    // Whether some listed files have no row yet.
    bool rowsWaiting() const;

    // The most the list may take, kept between the least and the most height: a window that cannot show the
    // whole column gives up list height first, so that the Convert button stays in view.
    void setListHeightCap(int height);

    LinkButton& clearButton() const;
    FileList& list() const;
    // The rows made so far, in list order.
    std::vector<FileRow*> rows() const;

Q_SIGNALS:
    // Some rows were made, so the list may need another height.
    void rowsMade();

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Entry {
        Uuid id;
        // Null while the row waits to be made.
        FileRow* row;
        // The one part of a listed file that may be replaced while it stays listed.
        std::optional<MediaInfo> media;
    };
    void makeRows(std::size_t most);
    void reinkIcons();

    ConverterModel& m_model;
    Card* m_card;
    LinkButton* m_clear;
    FileList* m_list;
    std::vector<Entry> m_entries;
    FileIconCache m_icons;
    // Makes the next few waiting rows at the next turn of the event loop.
    QTimer* m_rowTimer;
};

} // namespace sorvane

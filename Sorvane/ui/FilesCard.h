#pragma once

#include "FileIconCache.h"

#include <QWidget>

#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace sorvane {

class Card;
class ConverterModel;
class FileRow;
class LinkButton;

// The "YOUR FILES" card: a row per listed file in a list that scrolls past 290 pixels, and "Clear". A row
// stays the same widget for as long as its file is listed, so the list keeps its scroll position and a
// selection in a name while the model publishes.
class FilesCard final : public QWidget {
    Q_OBJECT

public:
    static constexpr int leastListHeight = 160;
    static constexpr int mostListHeight = 290;

    explicit FilesCard(ConverterModel& model, QWidget* parent = nullptr);
    ~FilesCard() override;

    void refresh();

    LinkButton& clearButton() const;
    QScrollArea& list() const;
    // The rows in list order.
    std::vector<FileRow*> rows() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry {
        Uuid id;
        FileRow* row;
        // The one part of a listed file that may be replaced while it stays listed.
        std::optional<MediaInfo> media;
    };
    void fitListHeight();

    ConverterModel& m_model;
    Card* m_card;
    LinkButton* m_clear;
    QScrollArea* m_list;
    QWidget* m_listContent;
    QVBoxLayout* m_listLayout;
    std::vector<Entry> m_entries;
    FileIconCache m_icons;
};

} // namespace sorvane

#pragma once

#include <QWidget>

#include <array>
#include <memory>
#include <vector>

namespace sorvane {

// A plain text laid out over as many lines as its width needs: it wraps at word boundaries and, where a word is
// wider than the line (a file name without spaces), breaks the word anywhere, so it never asks for more width
// than it is given. With a line limit the last line ends in an ellipsis where the text is cut. A selectable
// block lets the user select and copy; what is copied is the text itself, also the part an ellipsis hides.
//
// Its height for a width is kept per text, font and width for all blocks of the process: the rows of a
// hundred pictures mostly carry the same note, and the layouts ask every row again whenever the list changes.
class TextBlock final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QStringList shownLines READ shownLines)
    Q_PROPERTY(QString selectedText READ selectedText)

public:
    struct Look {
        // The type size; zero keeps the font the block is given.
        int pixels = 13;
        QFont::Weight weight = QFont::Normal;
        // At most this many lines; zero for as many as the text needs.
        int mostLines = 0;
        bool selectable = false;
        // In the secondary text colour of its surroundings, which it keeps across changes of appearance.
        bool secondary = false;
    };

    // One line as drawn: the characters of the text it stands for, and what is drawn, which on a cut line ends
    // in the ellipsis that stands for the rest of the text.
    struct Line {
        qsizetype start = 0;
        qsizetype length = 0;
        QString shown;
        bool cut = false;
    };

    explicit TextBlock(const QString& text, const Look& look, QWidget* parent = nullptr);
    ~TextBlock() override;

    QString text() const;
    // Sets the text only when it differs, so a selection made in it survives an unchanged update.
    void setText(const QString& text);

    // The lines as they are drawn at the block's width; a cut line ends in the ellipsis.
    QStringList shownLines() const;
    // Whether the line limit cut the text at the block's width.
    bool isCut() const;
    bool isSelectable() const;
    QString selectedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

public Q_SLOTS:
    // The Edit menu reaches these by name on the focused widget.
    void copy();
    void selectAll();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Shaped;

    const std::vector<Line>& linesFor(int width) const;
    const Shaped& shaped() const;
    qsizetype positionAt(const QPointF& point) const;
    qreal lineHeight() const;
    void setSelection(qsizetype anchor, qsizetype cursor);
    void recolour();
    void forgetLayout();

    QString m_text;
    Look m_look;
    // -1 while nothing is selected.
    qsizetype m_anchor = -1;
    qsizetype m_cursor = -1;
    bool m_selecting = false;
    // The lines of the last two widths asked for (the window asks with and without its scroll bar), and the
    // shaped lines of the width the block is drawn at.
    struct KnownLines {
        int width = -1;
        std::vector<Line> lines;
    };
    mutable std::array<KnownLines, 2> m_known;
    mutable std::size_t m_nextKnown = 0;
    mutable std::unique_ptr<Shaped> m_shaped;
};

} // namespace sorvane

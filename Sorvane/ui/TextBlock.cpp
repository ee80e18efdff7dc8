/*
 * Breaks a text into lines for a width, draws them, and lets mouse and keyboard select and copy
 * the text. Line breaks come from a process-wide cache through a small cache in each block;
 * shaped() adds the layouts for the current width, which painting and hit testing share. A change
 * of text or font goes through forgetLayout, which drops the block's own results and has its
 * geometry asked for again. Selection positions count characters of the full text, not of the
 * shown lines, so they stay valid when the width changes.
 */
#include "ui/TextBlock.h"

#include "ui/ColorScheme.h"
#include "ui/Typography.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace sorvane {

namespace {

constexpr QChar ellipsis(0x2026);

// Where the lines of a text break at a width: at word boundaries, inside a word only where the word alone is
// wider than the line. With a limit, the last line takes the rest of the text and shows as much of it as fits
// before an ellipsis.
std::vector<TextBlock::Line> breakLines(const QString& text, const QFont& font, QPaintDevice* device, int width,
    int mostLines)
{
    std::vector<TextBlock::Line> lines;
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines.push_back({line.textStart(), line.textLength(), {}});
        // A limit of zero or less means no limit. Stopping here leaves the last line at its
        // ordinary break; the rest of the text is added to it below.
        if (mostLines > 0 && static_cast<int>(lines.size()) == mostLines)
            break;
    }
    layout.endLayout();
    // There must be at least one line: isCut and the code below call back(), and positionAt clamps
    // to the last index.
    if (lines.empty())
        lines.push_back({0, 0, {}});
    for (TextBlock::Line& line : lines)
        line.shown = text.mid(line.start, line.length);
    TextBlock::Line& last = lines.back();
    // `length` counts characters of the source, while `shown` may be shorter. In a text of 50, a
    // last line at 20 with length 12 ends at 32, so its length becomes 30 and its shown text is
    // elided from those 30 characters.
    if (last.start + last.length < text.size()) {
        last.length = text.size() - last.start;
        last.shown = QFontMetricsF(font, device).elidedText(text.mid(last.start), Qt::ElideRight, width);
        last.cut = true;
    }
    return lines;
}

// The lines of each text, font and width asked for lately, for every block of the process.
const std::vector<TextBlock::Line>& knownLines(const QString& text, const QFont& font, QPaintDevice* device,
    int width, int mostLines)
{
    // The map has no lock and serves widgets, so it belongs to the GUI thread. A returned
    // reference lasts only until a later call clears the map; linesFor copies the lines at once.
    static std::unordered_map<QString, std::vector<TextBlock::Line>> known;
    constexpr std::size_t mostKnown = 4096;
    // The key holds everything the breaks depend on, including the resolution that turns point
    // sizes into pixels. The text comes last, so a separator inside it cannot be taken for the end
    // of an earlier field.
    QString key = QString::number(width) + u'\x1f' + QString::number(mostLines) + u'\x1f'
        + QString::number(device->logicalDpiY()) + u'\x1f' + font.key() + u'\x1f' + text;
    if (const auto found = known.find(key); found != known.end())
        return found->second;
    // A full cache is emptied as a whole. Blocks keep working, as they hold copies of their lines.
    if (known.size() >= mostKnown)
        known.clear();
    return known.emplace(std::move(key), breakLines(text, font, device, width, mostLines)).first->second;
}

} // namespace

// The lines of the width the block is drawn at, each shaped once for drawing and for finding the character
// under the pointer.
struct TextBlock::Shaped {
    // Matches no real width, since shaped() uses at least 1.
    int width = -1;
    std::vector<Line> lines;
    // Parallel to `lines`: the layout at an index shapes the shown text of the line at that index.
    std::vector<std::unique_ptr<QTextLayout>> layouts;
};

TextBlock::TextBlock(const QString& text, const Look& look, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_look(look)
{
    // Without a positive pixel size the block keeps the font it inherits.
    if (look.pixels > 0)
        setFont(systemFont(font(), look.pixels, look.weight));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A narrower block needs more lines; this flag makes layouts ask heightForWidth instead of
    // relying on the size hint's height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (look.selectable) {
        setFocusPolicy(Qt::ClickFocus);
        setCursor(Qt::IBeamCursor);
    }
    // Assistive tools get the whole text, even where the drawing ends in an ellipsis.
    setAccessibleName(text);
    recolour();
}

TextBlock::~TextBlock() = default;

QString TextBlock::text() const
{
    return m_text;
}

void TextBlock::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The old positions could lie past the end of the new text; -1 stands for no selection.
    m_anchor = m_cursor = -1;
    setAccessibleName(text);
    forgetLayout();
}

bool TextBlock::isSelectable() const
{
    return m_look.selectable;
}

void TextBlock::forgetLayout()
{
    m_known.fill({});
    m_shaped.reset();
    // The size hints follow from text and font, so the surrounding layout must ask again; a
    // repaint alone would keep the old size.
    updateGeometry();
    update();
}

qreal TextBlock::lineHeight() const
{
    // The metrics want a non-const paint device, which they use for its resolution. The same cast
    // appears in the other const methods.
    return QFontMetricsF(font(), const_cast<TextBlock*>(this)).lineSpacing();
}

// Answers from the block's few remembered widths and on a miss overwrites the slots in turn. The
// reference is good only until a later miss reuses its slot or forgetLayout empties it, so it
// should not be kept across calls that may ask for another width.
const std::vector<TextBlock::Line>& TextBlock::linesFor(int width) const
{
    width = std::max(width, 1);
    for (const KnownLines& known : m_known) {
        if (known.width == width)
            return known.lines;
    }
    KnownLines& known = m_known[m_nextKnown];
    m_nextKnown = (m_nextKnown + 1) % m_known.size();
    known = {width, knownLines(m_text, font(), const_cast<TextBlock*>(this), width, m_look.mostLines)};
    return known.lines;
}

const TextBlock::Shaped& TextBlock::shaped() const
{
    const int width = std::max(this->width(), 1);
    // Rebuilt when the width has changed or forgetLayout has dropped it. The lines are copied, so
    // later misses in linesFor cannot disturb them.
    if (!m_shaped || m_shaped->width != width) {
        auto shaped = std::make_unique<Shaped>();
        shaped->width = width;
        shaped->lines = linesFor(width);
        for (const Line& line : shaped->lines) {
            auto layout = std::make_unique<QTextLayout>(line.shown, font(), const_cast<TextBlock*>(this));
            layout->beginLayout();
            // One line per layout is enough, because the breaks were already settled by
            // breakLines.
            QTextLine shapedLine = layout->createLine();
            if (shapedLine.isValid())
                shapedLine.setLineWidth(std::max<qreal>(width, shapedLine.naturalTextWidth()));
            layout->endLayout();
            shaped->layouts.push_back(std::move(layout));
        }
        m_shaped = std::move(shaped);
    }
    return *m_shaped;
}

QStringList TextBlock::shownLines() const
{
    QStringList shown;
    for (const Line& line : linesFor(width()))
        shown.append(line.shown);
    return shown;
}

bool TextBlock::isCut() const
{
    return linesFor(width()).back().cut;
}

// The measured width is rounded up and one more is added, so a text 80.3 wide asks for 82.
QSize TextBlock::sizeHint() const
{
    // As wide as the text on one line, which is what a roomy row gives it.
    const int natural = static_cast<int>(std::ceil(QFontMetricsF(font(), const_cast<TextBlock*>(this))
                                                       .horizontalAdvance(m_text)))
        + 1;
    return {natural, heightForWidth(natural)};
}

QSize TextBlock::minimumSizeHint() const
{
    // A block gives up width to its row and takes lines instead: its least width is one character and the
    // ellipsis.
    const QFontMetricsF metrics(font(), const_cast<TextBlock*>(this));
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("W") + ellipsis))),
        static_cast<int>(std::ceil(lineHeight()))};
}

bool TextBlock::hasHeightForWidth() const
{
    return true;
}

int TextBlock::heightForWidth(int width) const
{
    // Rounding up comes after the multiplication: three lines of 16.4 take 50, not 51.
    return static_cast<int>(std::ceil(static_cast<qreal>(linesFor(width).size()) * lineHeight()));
}

QString TextBlock::selectedText() const
{
    if (m_anchor < 0 || m_anchor == m_cursor)
        return {};
    // The anchor stays where the selection began and the cursor may lie before it. A drag from 9
    // back to 4 yields the characters 4 to 8.
    const qsizetype from = std::min(m_anchor, m_cursor);
    const qsizetype to = std::max(m_anchor, m_cursor);
    return m_text.mid(from, to - from);
}

void TextBlock::copy()
{
    // With nothing selected the clipboard keeps what it had.
    const QString selected = selectedText();
    if (!selected.isEmpty())
        QGuiApplication::clipboard()->setText(selected);
}

void TextBlock::selectAll()
{
    if (m_look.selectable)
        setSelection(0, m_text.size());
}

void TextBlock::setSelection(qsizetype anchor, qsizetype cursor)
{
    // Mouse moves within one character arrive here with the same positions and cause no repaint.
    if (anchor == m_anchor && cursor == m_cursor)
        return;
    m_anchor = anchor;
    m_cursor = cursor;
    update();
}

qsizetype TextBlock::positionAt(const QPointF& point) const
{
    const Shaped& lines = shaped();
    const int index = std::clamp(static_cast<int>(std::floor(point.y() / lineHeight())), 0,
        static_cast<int>(lines.lines.size()) - 1);
    const Line& line = lines.lines[static_cast<std::size_t>(index)];
    const QTextLine shapedLine = lines.layouts[static_cast<std::size_t>(index)]->lineAt(0);
    // This counts within the shown line; adding line.start makes it a position in the full text.
    // If a cut line shows 10 characters with the ellipsis last, 9 and 10 both mean the end of the
    // text.
    const qsizetype shown = shapedLine.isValid() ? shapedLine.xToCursor(point.x()) : 0;
    // On a cut line the ellipsis stands for the whole rest of the text.
    if (line.cut && shown >= line.shown.size() - 1)
        return line.start + line.length;
    return line.start + std::min(shown, line.length);
}

void TextBlock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Shaped& lines = shaped();
    const qreal height = lineHeight();
    // Without a selection both ends are 0, so no line passes the `from < to` test below.
    const qsizetype from = m_anchor < 0 ? 0 : std::min(m_anchor, m_cursor);
    const qsizetype to = m_anchor < 0 ? 0 : std::max(m_anchor, m_cursor);
    painter.setPen(palette().color(foregroundRole()));
    for (std::size_t i = 0; i < lines.lines.size(); ++i) {
        const Line& line = lines.lines[i];
        QList<QTextLayout::FormatRange> selections;
        if (from < to && to > line.start && from < line.start + line.length) {
            // Turns the selection into positions on this line: 5 to 20, on a line that starts at
            // 12 and has length 10, becomes 0 to 8.
            const qsizetype shownFrom = std::max<qsizetype>(0, from - line.start);
            qsizetype shownTo = std::min<qsizetype>(line.length, to - line.start);
            // The part the ellipsis hides is selected with the ellipsis.
            if (line.cut)
                shownTo = shownTo >= line.shown.size() - 1 ? line.shown.size() : shownTo;
            QTextLayout::FormatRange range;
            // Positions in the hidden part of a cut line exceed the shown text, so both ends are
            // clamped to it. A selection that starts in the hidden part gets length 0 and is not
            // highlighted.
            range.start = static_cast<int>(std::min<qsizetype>(shownFrom, line.shown.size()));
            range.length = static_cast<int>(std::min<qsizetype>(shownTo, line.shown.size()) - range.start);
            range.format.setBackground(palette().brush(QPalette::Highlight));
            range.format.setForeground(palette().brush(QPalette::HighlightedText));
            if (range.length > 0)
                selections.append(range);
        }
        // Lines are placed by the same line height that positionAt divides by; the two must agree
        // for clicks to hit the line seen.
        lines.layouts[i]->draw(&painter, QPointF(0, static_cast<qreal>(i) * height), selections);
    }
}

void TextBlock::mousePressEvent(QMouseEvent* event)
{
    if (!m_look.selectable || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const qsizetype position = positionAt(event->position());
    // Both ends at the pointer make an empty selection, which also clears the previous one. The
    // anchor then stays put during the drag.
    setSelection(position, position);
    m_selecting = true;
    event->accept();
}

void TextBlock::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selecting) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    setSelection(m_anchor, positionAt(event->position()));
    event->accept();
}

void TextBlock::mouseReleaseEvent(QMouseEvent* event)
{
    // Set only by an accepted left press, so releases that end no selection go to the base class.
    if (!m_selecting) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    // As a label does: a mouse selection also becomes the primary selection, for a middle click elsewhere.
    const QString selected = selectedText();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!selected.isEmpty() && clipboard->supportsSelection())
        clipboard->setText(selected, QClipboard::Selection);
    event->accept();
}

// The first click's release has already ended selecting, so moving the mouse before the second
// release leaves the whole text selected.
void TextBlock::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_look.selectable || event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // A name is copied whole far more often than a word of it.
    selectAll();
    event->accept();
}

bool TextBlock::event(QEvent* event)
{
    // Copy and Select All belong to the selected text while it has the focus, not to a window shortcut.
    if (event->type() == QEvent::ShortcutOverride && m_look.selectable) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            // Accepting the override makes Qt deliver the keys as an ordinary key press, which
            // keyPressEvent then handles.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void TextBlock::keyPressEvent(QKeyEvent* event)
{
    if (m_look.selectable && event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    if (m_look.selectable && event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TextBlock::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_look.selectable) {
        QWidget::contextMenuEvent(event);
        return;
    }
    // exec returns only once the menu has closed, so a menu on the stack lives long enough. The
    // focus lost to it has the popup reason, which focusOutEvent lets pass, so Copy still finds
    // the selection.
    QMenu menu(this);
    QAction* copyItem = menu.addAction(QStringLiteral("Copy"), this, &TextBlock::copy);
    copyItem->setEnabled(!selectedText().isEmpty());
    menu.addAction(QStringLiteral("Select All"), this, &TextBlock::selectAll);
    menu.exec(event->globalPos());
}

void TextBlock::focusOutEvent(QFocusEvent* event)
{
    // The selection goes with the focus, as in a label, except to the block's own context menu.
    if (event->reason() != Qt::PopupFocusReason)
        setSelection(-1, -1);
    QWidget::focusOutEvent(event);
}

void TextBlock::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        forgetLayout();
    // A new parent can bring a different palette, so the secondary colour is set again then as
    // well.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        recolour();
    QWidget::changeEvent(event);
}

void TextBlock::recolour()
{
    // Other blocks take their colour straight from the palette when painting and need nothing
    // here.
    if (m_look.secondary)
        setSecondaryForeground(*this);
}

} // namespace sorvane

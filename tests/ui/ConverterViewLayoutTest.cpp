// The converter window's layout at the sizes it can take: long file names, the least window and a screen at
// twice the scale, one layout for one state of the model, file icons after a change of appearance, and the
// keyboard focus after a conversion.

#include "ui/ConverterView.h"

#include "ConverterWindow.h"
#include "ScriptedConverter.h"
#include "ui/AppAppearance.h"
#include "ui/ChoicePicker.h"
#include "ui/ColorScheme.h"
#include "ui/FileRow.h"
#include "ui/FilesCard.h"
#include "ui/LabelledPicker.h"
#include "ui/MediaControlsView.h"
#include "ui/OptionsCard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>

using namespace sorvane;
using test::FileSpec;
using test::ScriptedConverter;

namespace {

using Window = test::ConverterWindow;

const QString unbrokenName = QStringLiteral("IMG_20240101_123456_HDR_processed_final_v2_export.png");
const QString longerUnbrokenName =
    QStringLiteral("IMG_20240101_123456_HDR_processed_final_v2_export_from_the_camera_roll_of_the_whole_summer.png");
const QString spacedName = QStringLiteral(
    "A very long holiday picture name with many words in it that runs on well past the two lines a row has.png");
const QString pictureNote = QStringLiteral("Image exports use 8-bit sRGB. JPEG and BMP flatten transparency onto "
                                           "white. Camera and location metadata are omitted.");

FileSpec notedPicture(const QString& name)
{
    FileSpec spec = test::pictureSpec(name);
    spec.note = pictureNote;
    return spec;
}

QString describe(const QWidget& widget)
{
    QString text = widget.property("text").toString();
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("...");
    return QString::fromLatin1(widget.metaObject()->className()) + u' ' + widget.objectName() + QStringLiteral(" \"")
        + text + QStringLiteral("\" at ") + QString::number(widget.x()) + u'+' + QString::number(widget.width())
        + QStringLiteral(" in ") + QString::number(widget.parentWidget()->width());
}

// The shown widgets under `root` that reach past the left or right edge of the widget they lie in, which is
// where a row, a picker or a label is cut off.
QStringList partsWiderThanTheirPlace(const QWidget& root)
{
    QStringList wide;
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        if (widget->isWindow() || !widget->isVisibleTo(&root) || qobject_cast<const QScrollBar*>(widget))
            continue;
        const QWidget* place = widget->parentWidget();
        if (widget->x() < 0 || widget->x() + widget->width() > place->width())
            wide.append(describe(*widget));
    }
    return wide;
}

void showAt(Window& window, QSize size)
{
    window.view.resize(size);
    window.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.view));
    window.settle();
    ScriptedConverter::settle([] { return false; }, std::chrono::milliseconds(100));
}

// Where everything that moves with the model lies: the column's parts, the list, every row, and which scroll
// bars show. Two windows in one state at one size must agree on all of it.
struct Arrangement {
    std::vector<std::pair<QString, QRect>> parts;
    QRect list;
    std::vector<QRect> rows;
    bool windowScrolls = false;
    bool listScrolls = false;
    friend bool operator==(const Arrangement&, const Arrangement&) = default;
};

void PrintTo(const Arrangement& arrangement, std::ostream* out)
{
    const auto rect = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x"
            + std::to_string(r.height());
    };
    for (const auto& [name, place] : arrangement.parts)
        *out << name.toStdString() << " " << rect(place) << "; ";
    *out << "list " << rect(arrangement.list) << "; rows";
    for (const QRect& row : arrangement.rows)
        *out << " " << rect(row);
    *out << "; window scrolls " << arrangement.windowScrolls << ", list scrolls " << arrangement.listScrolls;
}

QRect placeIn(const QWidget& widget, const QWidget& window)
{
    return {widget.mapTo(&window, QPoint(0, 0)), widget.size()};
}

Arrangement arrangementOf(const ConverterView& view)
{
    Arrangement arrangement;
    const QWidget* column = view.widget();
    for (const QString& name : view.shownParts())
        arrangement.parts.emplace_back(name, placeIn(*column->findChild<QWidget*>(name), view));
    const QScrollArea& list = view.filesCard().list();
    arrangement.list = placeIn(list, view);
    for (const FileRow* row : view.filesCard().rows())
        arrangement.rows.push_back(placeIn(*row, view));
    arrangement.windowScrolls = view.verticalScrollBar()->isVisible();
    arrangement.listScrolls = list.verticalScrollBar()->isVisible();
    return arrangement;
}

// The lowest visible pixel of the column's parts, in the view.
int columnBottom(const ConverterView& view)
{
    int bottom = 0;
    for (const QString& name : view.shownParts())
        bottom = std::max(bottom, placeIn(*view.widget()->findChild<QWidget*>(name), view).bottom());
    return bottom;
}

} // namespace

// ---- Long file names ----

struct LongNameRow {
    const char* label;
    QString name;
    int width;
    int lines;
    bool cut;
};

void PrintTo(const LongNameRow& row, std::ostream* out)
{
    *out << row.label << " at " << row.width;
}

class LongName : public testing::TestWithParam<LongNameRow> {};

// A name takes at most two lines, broken anywhere when a word is wider than the row, with an ellipsis where it
// is cut; the row never grows wider than its card, so the note under it is shown whole.
TEST_P(LongName, TakesTwoLinesAtMostAndNeverWidensItsRow)
{
    const LongNameRow& row = GetParam();
    Window window;
    window.converter.takeIn({notedPicture(row.name), notedPicture(QStringLiteral("Holiday 2.jpg"))});
    showAt(window, {row.width, 740});

    const QScrollArea& list = window.view.filesCard().list();
    const std::vector<FileRow*> rows = window.view.filesCard().rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(partsWiderThanTheirPlace(window.view.filesCard()).isEmpty())
        << partsWiderThanTheirPlace(window.view.filesCard()).join(u'\n').toStdString();
    for (const FileRow* fileRow : rows) {
        EXPECT_LE(fileRow->width(), list.viewport()->width());
        // The note: every line of it inside the row, at the row's width.
        const auto notes = fileRow->findChildren<QWidget*>();
        const auto note = std::find_if(notes.begin(), notes.end(),
            [](const QWidget* part) { return part->property("text").toString() == pictureNote; });
        ASSERT_NE(note, notes.end());
        EXPECT_GE((*note)->height(), (*note)->heightForWidth((*note)->width()));
        EXPECT_LE((*note)->mapTo(fileRow, QPoint((*note)->width(), 0)).x(), fileRow->width());
    }

    const auto parts = rows[0]->findChildren<QWidget*>();
    const auto name = std::find_if(
        parts.begin(), parts.end(), [&](const QWidget* part) { return part->property("text").toString() == row.name; });
    ASSERT_NE(name, parts.end());
    const QStringList lines = (*name)->property("shownLines").toStringList();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_LE(lines.size(), 2);
    EXPECT_EQ(lines.size(), row.lines) << lines.join(u'|').toStdString();
    const QString shown = lines.join(QString());
    if (row.cut) {
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(row.name.startsWith(shown.chopped(1))) << shown.toStdString();
    } else {
        EXPECT_EQ(shown, row.name);
    }
    // Copied whole, also the part the ellipsis hides.
    ASSERT_TRUE(QMetaObject::invokeMethod(*name, "selectAll"));
    EXPECT_EQ((*name)->property("selectedText").toString(), row.name);
}

INSTANTIATE_TEST_SUITE_P(ConverterViewLayoutTest, LongName,
    testing::Values(LongNameRow{"unbroken", unbrokenName, 980, 2, false},
        LongNameRow{"longer unbroken", longerUnbrokenName, 980, 2, true},
        LongNameRow{"longer unbroken, least window", longerUnbrokenName, 780, 2, true},
        LongNameRow{"spaced", spacedName, 980, 2, true}, LongNameRow{"short", QStringLiteral("Holiday 1.jpg"), 780, 1, false}));

// ---- The column at every size the window allows ----

struct FitRow {
    const char* state;
    std::function<void(ScriptedConverter&)> reach;
};

void PrintTo(const FitRow& row, std::ostream* out)
{
    *out << row.state;
}

class ColumnFit : public testing::TestWithParam<FitRow> {};

// The least window is 780 wide, or the screen's width less the frame on a smaller screen (760 less two
// borders); at twice the scale an 800-pixel screen holds the same. The column fits each such width with no
// sideways scrolling: the tagline wraps, pickers and cards narrow, and nothing reaches past its place.
TEST_P(ColumnFit, FitsEveryWidthWithoutScrollingSideways)
{
    AppAppearance& appearance = AppAppearance::shared();
    const AppAppearanceMode previous = appearance.selection();
    // "Follow System" is the widest label the header's pop-up can show.
    appearance.setSelection(AppAppearanceMode::system);
    for (const QSize size : {QSize(740, 460), QSize(758, 479), QSize(780, 520), QSize(980, 740)}) {
        Window window;
        GetParam().reach(window.converter);
        showAt(window, size);
        const QWidget& column = *window.view.widget();
        EXPECT_FALSE(window.view.horizontalScrollBar()->isVisible()) << size.width();
        EXPECT_EQ(window.view.horizontalScrollBar()->maximum(), 0) << size.width();
        EXPECT_LE(column.width(), window.view.viewport()->width()) << size.width();
        const QStringList wide = partsWiderThanTheirPlace(column);
        EXPECT_TRUE(wide.isEmpty()) << size.width() << ": " << wide.join(u'\n').toStdString();
        // What does not fit the height is reached by scrolling, never cut off.
        if (window.view.verticalScrollBar()->isVisible())
            EXPECT_GE(window.view.verticalScrollBar()->maximum() + window.view.viewport()->height(),
                columnBottom(window.view))
                << size.width();
        else
            EXPECT_LE(columnBottom(window.view), window.view.viewport()->height()) << size.width();
    }
    appearance.setSelection(previous);
    ScriptedConverter::settle([] { return true; });
}

INSTANTIATE_TEST_SUITE_P(ConverterViewLayoutTest, ColumnFit,
    testing::Values(FitRow{"empty", [](ScriptedConverter&) {}},
        FitRow{"pictures with long names",
            [](ScriptedConverter& c) {
                c.takeIn({notedPicture(unbrokenName), notedPicture(spacedName), notedPicture(QStringLiteral("a.png"))});
                c.model().setFormat(OutputFormat::jpeg);
            }},
        FitRow{"pdf to docx",
            [](ScriptedConverter& c) {
                c.takeIn({test::pdfSpec(QStringLiteral("Annual report 2026.pdf"))});
                c.model().setFormat(OutputFormat::docx);
            }},
        FitRow{"audio from video",
            [](ScriptedConverter& c) {
                c.takeIn({test::videoSpec(QStringLiteral("Holiday clip.mov")),
                    test::audioSpec(QStringLiteral("Interview.wav"))});
                c.model().setFormat(OutputFormat::wav);
            }},
        FitRow{"video",
            [](ScriptedConverter& c) {
                c.takeIn({test::videoSpec(QStringLiteral("Holiday clip.mov"))});
                c.model().setFormat(OutputFormat::mp4);
            }},
        FitRow{"error",
            [](ScriptedConverter& c) {
                c.takeIn({notedPicture(unbrokenName)});
                c.model().addFiles({});
            }}));

// The same rows on a screen at twice the scale, where an 800-pixel wide screen holds a window of 780: run in a
// program of their own, as the scale is fixed when the application starts.
TEST(ConverterViewLayoutTest, TheColumnFitsAtTwiceTheScale)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=ConverterViewLayoutTest/ColumnFit.*:ConverterViewLayoutTest/LongName.*")});
    ASSERT_TRUE(child.waitForFinished(300000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("PASSED")) << output.toStdString();
}

// ---- One state, one layout ----

// Three listed pictures: pointing at six places, updates of the model that change nothing, and reaching the
// same state at the same size by another road all leave everything where it was.
TEST(ConverterViewLayoutTest, OneStateOfTheModelGivesOneLayout)
{
    for (const QSize size : {QSize(980, 740), QSize(780, 520)}) {
        const std::vector<FileSpec> pictures{notedPicture(QStringLiteral("Holiday 1.jpg")),
            notedPicture(QStringLiteral("Holiday 2.jpg")), notedPicture(QStringLiteral("Holiday 3.jpg"))};
        Window window;
        window.converter.takeIn(pictures);
        showAt(window, size);
        const Arrangement first = arrangementOf(window.view);
        ASSERT_EQ(first.rows.size(), 3u);

        const QPoint places[] = {{60, 40}, {300, 280}, {120, 440}, {700, 420}, {500, 650}, {60, 40}};
        for (const QPoint place : places) {
            QTest::mouseMove(window.view.viewport(), place);
            ScriptedConverter::settle([] { return false; }, std::chrono::milliseconds(60));
            EXPECT_EQ(arrangementOf(window.view), first) << "pointer at " << place.x() << "," << place.y();
        }
        for (int round = 0; round < 3; ++round) {
            window.model().setPages(window.model().pages());
            window.model().setQuality(window.model().quality());
            window.model().setCustomFolder(std::nullopt);
            ScriptedConverter::settle([] { return false; }, std::chrono::milliseconds(60));
            EXPECT_EQ(arrangementOf(window.view), first) << "update " << round;
        }

        // Another window that grew into this size from the least one, and listed a longer batch first.
        Window other;
        showAt(other, {780, 520});
        std::vector<FileSpec> longer = pictures;
        for (int i = 4; i < 12; ++i)
            longer.push_back(notedPicture(QStringLiteral("Holiday %1.jpg").arg(i)));
        other.converter.takeIn(longer);
        other.settle();
        other.view.resize(1200, 1100);
        other.settle();
        other.converter.takeIn(pictures);
        other.view.resize(size);
        ScriptedConverter::settle([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(arrangementOf(other.view), first) << size.width();
    }
}

// ---- File icons after a change of appearance ----

namespace {

double luminance(const QColor& color)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// How far the icon stands out from the card it lies on: the strongest contrast of any of its pixels, laid
// over the card's colour.
double contrastOn(const QPixmap& icon, const QColor& card)
{
    const QImage image = icon.toImage().convertToFormat(QImage::Format_ARGB32);
    double strongest = 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const double alpha = pixel.alphaF();
            const QColor laid = QColor::fromRgbF(static_cast<float>(pixel.redF() * alpha + card.redF() * (1 - alpha)),
                static_cast<float>(pixel.greenF() * alpha + card.greenF() * (1 - alpha)),
                static_cast<float>(pixel.blueF() * alpha + card.blueF() * (1 - alpha)));
            strongest = std::max(strongest, contrast(laid, card));
        }
    }
    return strongest;
}

std::optional<QPixmap> iconOf(const FileRow& row)
{
    for (const QLabel* label : row.findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
            return label->pixmap();
    }
    return std::nullopt;
}

} // namespace

class IconInk : public testing::TestWithParam<std::pair<ColorScheme, ColorScheme>> {};

// A file type the desktop's theme has no icon for gets our drawn document, in the secondary ink of the
// appearance shown now, not of the one it was first drawn in.
TEST_P(IconInk, FollowsThePaletteAfterAnAppearanceChange)
{
    const auto [from, to] = GetParam();
    const QString theme = QIcon::themeName();
    const QString fallback = QIcon::fallbackThemeName();
    QIcon::setThemeName(QStringLiteral("sorvane-test-no-such-theme"));
    QIcon::setFallbackThemeName(QStringLiteral("sorvane-test-no-such-theme"));
    {
        Window window;
        window.view.setPalette(palette(from));
        window.converter.takeIn({notedPicture(QStringLiteral("Holiday 1.jpg"))});
        showAt(window, {980, 740});
        window.view.setPalette(palette(to));
        window.settle();
        ASSERT_EQ(window.view.filesCard().rows().size(), 1u);
        const std::optional<QPixmap> icon = iconOf(*window.view.filesCard().rows().front());
        ASSERT_TRUE(icon.has_value());
        EXPECT_GE(contrastOn(*icon, cardBackgroundColor(palette(to))), 3.0);
    }
    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(fallback);
}

INSTANTIATE_TEST_SUITE_P(ConverterViewLayoutTest, IconInk,
    testing::Values(std::pair{ColorScheme::light, ColorScheme::dark}, std::pair{ColorScheme::dark, ColorScheme::light}));

// ---- Keyboard focus after a conversion ----

struct FocusRow {
    const char* label;
    FileSpec file;
    OutputFormat format;
    std::function<QWidget&(ConverterView&)> focused;
    std::function<test::Gate&(ScriptedConverter&)> gate;
};

void PrintTo(const FocusRow& row, std::ostream* out)
{
    *out << row.label;
}

class FocusAfterConvert : public testing::TestWithParam<FocusRow> {};

// The card is disabled while the batch converts, which takes the focus from its field; once the batch is done
// the focus is where it was, so typing and Ctrl+A go on there.
TEST_P(FocusAfterConvert, ReturnsToWhereItWas)
{
    const FocusRow& row = GetParam();
    Window window;
    window.converter.takeIn({row.file});
    window.model().setFormat(row.format);
    window.converter.settleEstimate();
    showAt(window, {980, 740});
    window.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.view));
    QWidget& focused = row.focused(window.view);
    focused.setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == &focused; }, 5000));

    test::Gate& gate = row.gate(window.converter);
    gate.close();
    window.model().convert();
    ASSERT_TRUE(ScriptedConverter::settle([&] { return !window.view.optionsCard().isEnabled() || !focused.isEnabled(); }));
    EXPECT_NE(QApplication::focusWidget(), &focused);
    gate.open();
    ASSERT_TRUE(ScriptedConverter::settle([&] { return !window.model().busy() && !window.model().results().empty(); }));
    window.settle();
    EXPECT_EQ(QApplication::focusWidget(), &focused)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
}

INSTANTIATE_TEST_SUITE_P(ConverterViewLayoutTest, FocusAfterConvert,
    testing::Values(FocusRow{"pages field of a PDF", test::pdfSpec(QStringLiteral("report.pdf")), OutputFormat::png,
                        [](ConverterView& view) -> QWidget& { return view.optionsCard().pagesField(); },
                        [](ScriptedConverter& c) -> test::Gate& { return c.script().publishGate; }},
        FocusRow{"sample rate of a song", test::audioSpec(QStringLiteral("song.wav")), OutputFormat::mp3,
            [](ConverterView& view) -> QWidget& {
                return view.optionsCard().mediaControls().sampleRatePicker().picker();
            },
            [](ScriptedConverter& c) -> test::Gate& { return c.script().mediaGate; }}));

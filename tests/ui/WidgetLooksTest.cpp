/*
 * Builds a column of the window's widgets, renders it once per colour scheme and saves the
 * pictures together with sheets of the symbols and the application icon. The column is made anew
 * for each scheme, with the palette set before the children are added. One drop zone is found
 * again by its object name and sent a drag event, so that its targeted state shows in the picture.
 * The snapshot folder has to be created before anything is saved, because QImage::save creates no
 * folders.
 */
#include "ui/AppAppearance.h"
#include "ui/AppAppearanceMode.h"
#include "ui/AppearancePicker.h"
#include "ui/AppIcon.h"
#include "ui/Card.h"
#include "ui/ColorScheme.h"
#include "ui/ConvertButton.h"
#include "ui/DropZone.h"
#include "ui/ErrorMessage.h"
#include "ui/FileIconCache.h"
#include "ui/FileRow.h"
#include "ui/LinkButton.h"
#include "ui/ProgressBar.h"
#include "ui/Spinner.h"
#include "ui/Symbol.h"
#include "ui/Typography.h"
#include "ui/WindowColumn.h"
#include "ui/WindowFooter.h"
#include "ui/WindowHeader.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace sorvane;

namespace {

// Pictures of the painted widgets in both schemes, kept beside the build for people to look at. They are not
// compared with stored pictures; the tests only check that the two schemes really look different.
QString snapshotFolder()
{
    return qEnvironmentVariable("SORVANE_BINARY_DIR") + QStringLiteral("/ui-snapshots");
}

// A column of the painted widgets in the states the window shows them.
std::unique_ptr<WindowColumn> sampleColumn(ColorScheme scheme)
{
    // The caller owns the column, and through Qt's parent links the column owns what is added to
    // its layouts, so the plain new calls below need no delete.
    auto column = std::make_unique<WindowColumn>();
    column->setPalette(palette(scheme));
    QVBoxLayout* layout = column->columnLayout();

    layout->addWidget(new WindowHeader(AppAppearance::shared()));

    // The three drop zones show different states: empty, with files listed and later targeted by a
    // drag, and with clicking disabled.
    auto* empty = new DropZone;
    layout->addWidget(empty);
    auto* listed = new DropZone;
    listed->setFilesListed(true);
    // The test looks this zone up by its name, so the string has to match the one passed to
    // findChild.
    listed->setObjectName(QStringLiteral("targeted"));
    layout->addWidget(listed);
    auto* busy = new DropZone;
    busy->setClickEnabled(false);
    layout->addWidget(busy);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(20);
    auto* files = new Card(Card::cardLook());
    auto* heading = new QLabel(QStringLiteral("YOUR FILES"));
    heading->setFont(sectionHeadingFont(heading->font()));
    files->contentLayout()->addWidget(heading);
    FileIconCache icons;
    // The icons get the secondary text colour of this scheme's palette, so they change with the
    // scheme like the text.
    const QColor ink = secondaryTextColor(palette(scheme));
    const DetectedFile photo(FileUrl::fromPath(QStringLiteral("/home/ana/Holiday.heic")), InputKind::image,
        QStringLiteral("HEIC image"), 2'400'000, 1, QSizeF(4032, 3024), {OutputFormat::png}, std::nullopt);
    files->contentLayout()->addWidget(new FileRow(photo, icons.iconFor(photo, ink)));
    // The long name makes the row wrap, and the last argument adds a note, so this row shows the
    // tallest layout beside the plain photo row.
    const DetectedFile report(FileUrl::fromPath(QStringLiteral("/home/ana/Quarterly report with a rather long name "
                                                                 "that needs two lines.pdf")),
        InputKind::pdf, QStringLiteral("PDF"), 812'000, 12, std::nullopt, {OutputFormat::txt},
        QStringLiteral("Scanned pages need text recognition."));
    files->contentLayout()->addWidget(new FileRow(report, icons.iconFor(report, ink)));
    files->contentLayout()->addStretch(1);
    // The two cards share the row equally, whatever their content asks for.
    files->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cards->addWidget(files, 1);
    auto* options = new Card(Card::cardLook());
    options->setMinimumHeight(220);
    options->contentLayout()->addWidget(new QLabel(QStringLiteral("CONVERT TO")));
    options->contentLayout()->addStretch();
    options->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cards->addWidget(options, 1);
    layout->addLayout(cards);

    auto* busyRow = new Card(Card::panelRowLook());
    busyRow->contentLayout()->setSpacing(12);
    busyRow->contentLayout()->addWidget(new Spinner);
    busyRow->contentLayout()->addWidget(new QLabel(QString::fromUtf8("Identifying your files\u2026")));
    busyRow->contentLayout()->addStretch();
    layout->addWidget(busyRow);

    // Bar and caption are separate widgets, so both are given the same 0.62 to agree in the
    // picture.
    auto* progress = new ProgressBar;
    progress->setFraction(0.62);
    layout->addWidget(progress);
    layout->addWidget(new QLabel(progressCaption(0.62)));

    auto* boxed = new ErrorMessage(ErrorMessage::Look::boxed);
    boxed->setText(QStringLiteral("This batch produces over 512 MB. Convert fewer files or pages at a time, or lower "
                                  "the image resolution."));
    layout->addWidget(boxed);
    auto* plain = new ErrorMessage(ErrorMessage::Look::plain);
    plain->setText(
        QStringLiteral("Some dropped files could not be read. Use Choose Files to select the complete batch."));
    layout->addWidget(plain);

    auto* actions = new QHBoxLayout;
    actions->addWidget(new LinkButton(QStringLiteral("Use Original Folders")));
    actions->addStretch(1);
    // A busy and a ready button stand side by side so that one picture shows both states.
    auto* busyButton = new ConvertButton;
    busyButton->setBusy(true);
    busyButton->setEnabled(false);
    actions->addWidget(busyButton);
    auto* convert = new ConvertButton;
    convert->setFileCount(1);
    actions->addWidget(convert);
    layout->addLayout(actions);
    layout->addWidget(new WindowFooter);

    // The width is fixed and the height follows the content, so the picture grows when widgets are
    // added and nothing is cut off.
    column->resize(860, column->sizeHint().height());
    return column;
}

QImage rendered(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

// The symbols in both colours they are drawn in, at the sizes they are shown at, and the icon at small sizes.
void saveSymbolSheets()
{
    const Symbol symbols[] = {Symbol::circleLeftHalfFilled, Symbol::sunMax, Symbol::moon,
        Symbol::arrowDownDocumentFill, Symbol::plusCircleFill, Symbol::docOnDoc, Symbol::folderFill,
        Symbol::exclamationmarkTriangle, Symbol::exclamationmarkTriangleFill, Symbol::docBadgeShieldCheckmark,
        Symbol::arrowTriangle2Circlepath, Symbol::arrowRight, Symbol::waveform, Symbol::doc};
    const int sides[] = {16, 24, 48, 96};
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QPalette colors = palette(scheme);
        // Cells are 104 pixels apart, enough for the largest side of 96 and a gap of 8. With 14
        // symbols and 4 sides the sheet is 16 + 14 * 104 = 1472 wide and 16 + 4 * 104 = 432 high.
        QImage sheet(16 + std::size(symbols) * 104, 16 + std::size(sides) * 104, QImage::Format_ARGB32);
        sheet.fill(colors.color(QPalette::Window));
        QPainter painter(&sheet);
        for (std::size_t row = 0; row < std::size(sides); ++row) {
            const int side = sides[row];
            const qreal top = 16 + row * 104.0;
            for (std::size_t column = 0; column < std::size(symbols); ++column) {
                // Columns alternate between text and accent colour, so one sheet shows both,
                // though each symbol appears in only one of them.
                const QColor color = column % 2 ? accentColor(scheme) : colors.color(QPalette::WindowText);
                paintSymbol(painter, symbols[column], QRectF(16 + column * 104.0, top, side, side), color);
            }
        }
        painter.end();
        const QString name = scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
        sheet.save(snapshotFolder() + QStringLiteral("/symbols-") + name + QStringLiteral(".png"));
    }
    // The icons start at 16, 48, 96, 160 and 240. The last one ends at 368 within the width of
    // 400, and the height of 160 leaves 16 above and below the 128 pixel icon.
    QImage icons(16 + 16 + 32 + 48 + 64 + 128 + 6 * 16, 160, QImage::Format_ARGB32);
    icons.fill(Qt::white);
    QPainter painter(&icons);
    int left = 16;
    for (const int side : {16, 32, 48, 64, 128}) {
        painter.drawImage(left, 16, appIconImage(side));
        left += side + 16;
    }
    painter.end();
    icons.save(snapshotFolder() + QStringLiteral("/app-icon.png"));
}

} // namespace

TEST(WidgetLooksTest, DrawsEveryPaintedWidgetInTheLightAndTheDarkScheme)
{
    ASSERT_TRUE(QDir().mkpath(snapshotFolder()));
    QImage pictures[2];
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const std::unique_ptr<WindowColumn> column = sampleColumn(scheme);
        column->show();
        auto* targeted = column->findChild<DropZone*>(QStringLiteral("targeted"));
        ASSERT_NE(targeted, nullptr);
        // The event keeps only a pointer to the data, so the data has to outlive it.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers at once, so the targeted state can be checked on the next line and is
        // still set when the picture is taken.
        QCoreApplication::sendEvent(targeted, &enter);
        ASSERT_TRUE(targeted->targeted());

        const QImage picture = rendered(*column);
        const QString name = scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
        EXPECT_TRUE(picture.save(snapshotFolder() + QStringLiteral("/widgets-") + name + QStringLiteral(".png")));
        // Light goes to index 0 and dark to index 1; the brightness checks below rely on that.
        pictures[scheme == ColorScheme::dark ? 1 : 0] = picture;
    }
    ASSERT_EQ(pictures[0].size().width(), pictures[1].size().width());
    EXPECT_NE(pictures[0], pictures[1]);
    // Pixel (5, 5) lies in the corner, where the background shows: it has to be dark in the dark
    // scheme and bright in the light one. This also catches two pictures that differ but were both
    // drawn with the wrong palette.
    EXPECT_LT(QColor(pictures[1].pixel(5, 5)).lightness(), 64);
    saveSymbolSheets();
    EXPECT_GT(QColor(pictures[0].pixel(5, 5)).lightness(), 200);
}

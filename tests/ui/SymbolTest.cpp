/*
 * Checks the symbol names in both directions and the drawing of the symbols, which are painted on
 * a transparent picture so that alpha measures ink. Shapes are tested by ink share and by single
 * sample pixels instead of stored pictures. Those pixel positions hold for the default side of 48
 * and have to move if that side changes.
 */
#include "ui/Symbol.h"

#include "ui/AppAppearanceMode.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace sorvane;

namespace {

// Written out by hand, so a new symbol gets the drawing checks below only once it is added here.
constexpr Symbol everySymbol[] = {Symbol::circleLeftHalfFilled, Symbol::sunMax, Symbol::moon,
    Symbol::arrowDownDocumentFill, Symbol::plusCircleFill, Symbol::docOnDoc, Symbol::folderFill,
    Symbol::exclamationmarkTriangle, Symbol::exclamationmarkTriangleFill, Symbol::docBadgeShieldCheckmark,
    Symbol::arrowTriangle2Circlepath, Symbol::arrowRight, Symbol::waveform, Symbol::doc};

// The painter is ended before the image is returned, since an image must not be handed on while a
// painter is still active on it.
QImage drawn(Symbol symbol, const QColor& color, int side = 48)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintSymbol(painter, symbol, QRectF(0, 0, side, side), color);
    painter.end();
    return image;
}

// The share of the picture's area covered by ink, weighted by opacity, over a column range.
double coverage(const QImage& image, int firstColumn, int endColumn)
{
    double total = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = firstColumn; x < endColumn; ++x)
            total += qAlpha(image.pixel(x, y)) / 255.0;
    }
    // The end column is exclusive. For columns 0 to 24 of a 48 by 48 picture the divisor is 48 *
    // 24 = 1152, so 288 opaque pixels give 0.25.
    return total / (image.height() * (endColumn - firstColumn));
}

} // namespace

TEST(SymbolTest, NamesRoundTrip)
{
    const std::pair<Symbol, const char*> rows[] = {
        {Symbol::circleLeftHalfFilled, "circle.lefthalf.filled"},
        {Symbol::sunMax, "sun.max"},
        {Symbol::moon, "moon"},
        {Symbol::arrowDownDocumentFill, "arrow.down.document.fill"},
        {Symbol::plusCircleFill, "plus.circle.fill"},
        {Symbol::docOnDoc, "doc.on.doc"},
        {Symbol::folderFill, "folder.fill"},
        {Symbol::exclamationmarkTriangle, "exclamationmark.triangle"},
        {Symbol::exclamationmarkTriangleFill, "exclamationmark.triangle.fill"},
        {Symbol::docBadgeShieldCheckmark, "doc.badge.shield.checkmark"},
        {Symbol::arrowTriangle2Circlepath, "arrow.triangle.2.circlepath"},
        {Symbol::arrowRight, "arrow.right"},
        {Symbol::waveform, "waveform"},
        {Symbol::doc, "doc"},
    };
    for (const auto& [symbol, name] : rows) {
        EXPECT_EQ(symbolName(symbol), QString::fromLatin1(name));
        EXPECT_EQ(symbolNamed(QString::fromLatin1(name)), symbol);
    }
    // Unknown names give no symbol instead of a fallback, and the lookup is case-sensitive.
    EXPECT_EQ(symbolNamed(u"moon.fill"), std::nullopt);
    EXPECT_EQ(symbolNamed(u"Moon"), std::nullopt);
    // Each appearance mode has its symbol both as a name and as a value; this keeps the two in
    // agreement.
    for (const AppAppearanceMode mode : allCases<AppAppearanceMode>())
        EXPECT_EQ(symbolNamed(symbolName(mode)), symbol(mode));
}

TEST(SymbolTest, EachSymbolIsDrawnInItsOneColourInsideItsBox)
{
    for (const QColor& color : {QColor(28, 29, 32), QColor(236, 237, 240), QColor(102, 171, 255)}) {
        for (const Symbol symbol : everySymbol) {
            const QImage image = drawn(symbol, color);
            const double ink = coverage(image, 0, image.width());
            // The lower bound catches a symbol that draws next to nothing, the upper one a symbol
            // that fills its whole box.
            EXPECT_GT(ink, 0.08) << symbolName(symbol).toStdString();
            EXPECT_LT(ink, 0.8) << symbolName(symbol).toStdString();
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    // Faint edge pixels are skipped because rounding at low opacity can shift
                    // their colour by more than the tolerance of 2.
                    if (qAlpha(pixel) < 64)
                        continue;
                    ASSERT_LE(std::abs(qRed(pixel) - color.red()), 2) << symbolName(symbol).toStdString();
                    ASSERT_LE(std::abs(qGreen(pixel) - color.green()), 2);
                    ASSERT_LE(std::abs(qBlue(pixel) - color.blue()), 2);
                }
            }
        }
    }
}

TEST(SymbolTest, ShapesReadAsTheirNames)
{
    // The half-filled circle carries its ink on the left; the sun is the same on both sides.
    const QImage half = drawn(Symbol::circleLeftHalfFilled, Qt::black);
    // The ink on the left only has to be more than twice that on the right, so the right half may
    // still carry an outline.
    EXPECT_GT(coverage(half, 0, 24), 2 * coverage(half, 24, 48));
    const QImage sun = drawn(Symbol::sunMax, Qt::black);
    EXPECT_NEAR(coverage(sun, 0, 24), coverage(sun, 24, 48), 0.02);
    // A filled plus sign in a disc leaves the disc's centre empty, as the arrow does on the document.
    EXPECT_EQ(qAlpha(drawn(Symbol::plusCircleFill, Qt::black).pixel(24, 24)), 0);
    // Sixteen pixels above the centre the sample is still on the disc but clear of the plus, so it
    // is opaque.
    EXPECT_EQ(qAlpha(drawn(Symbol::plusCircleFill, Qt::black).pixel(24, 8)), 255);
    EXPECT_EQ(qAlpha(drawn(Symbol::arrowDownDocumentFill, Qt::black).pixel(24, 28)), 0);
    EXPECT_EQ(qAlpha(drawn(Symbol::arrowDownDocumentFill, Qt::black).pixel(12, 40)), 255);
    // The filled warning sign shows its mark as a gap; the outlined one draws the mark and leaves the inside empty.
    EXPECT_EQ(qAlpha(drawn(Symbol::exclamationmarkTriangleFill, Qt::black).pixel(24, 24)), 0);
    EXPECT_EQ(qAlpha(drawn(Symbol::exclamationmarkTriangleFill, Qt::black).pixel(16, 36)), 255);
    // The same two points as for the filled sign, with the results swapped: (24, 24) lies on the
    // mark and (16, 36) beside it.
    EXPECT_EQ(qAlpha(drawn(Symbol::exclamationmarkTriangle, Qt::black).pixel(24, 24)), 255);
    EXPECT_EQ(qAlpha(drawn(Symbol::exclamationmarkTriangle, Qt::black).pixel(16, 36)), 0);
    // The arrow points right: its head spreads at the right end only.
    const QImage arrow = drawn(Symbol::arrowRight, Qt::black);
    // Both samples lie in row 17, seven rows above the middle. Only the spreading head reaches
    // that high, at column 33, while the shaft at column 10 does not.
    EXPECT_GT(qAlpha(arrow.pixel(33, 17)), 128);
    EXPECT_EQ(qAlpha(arrow.pixel(10, 17)), 0);
}

TEST(SymbolTest, TheIconDrawsAtEverySizeItIsAskedFor)
{
    const QIcon icon = symbolIcon(Symbol::moon, QColor(236, 237, 240));
    for (const int side : {16, 22, 64}) {
        const QImage image = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(side, side));
        // Equality with a direct drawing at the same side shows that the icon is drawn afresh for
        // each size and not scaled. Both pictures are brought to one format first, because images
        // of different formats do not compare equal.
        EXPECT_EQ(image, drawn(Symbol::moon, QColor(236, 237, 240), side).convertToFormat(QImage::Format_ARGB32))
            << side;
    }
}

/*
 * Checks the two looks of Card, the upright card and the horizontal panel row, first by the
 * geometry of their content layout and then by the colours of single pixels. The expected colours
 * are mixed from the same palette the card is given, so both colour schemes share one set of
 * checks.
 */
#include "ui/Card.h"

#include "ui/ColorScheme.h"
#include "WidgetPicture.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace sorvane;

namespace {

using test::blended;
using test::colorDistance;
using test::pictureOf;

} // namespace

TEST(CardTest, LaysOutItsContentWithThePaddingAndSpacingOfItsLook)
{
    struct Row {
        const char* name;
        Card::Look look;
        int padding;
        int spacing;
        QBoxLayout::Direction direction;
    };
    const Row rows[] = {
        {"card", Card::cardLook(), 20, 14, QBoxLayout::TopToBottom},
        {"row", Card::panelRowLook(), 18, 14, QBoxLayout::LeftToRight},
    };
    for (const Row& row : rows) {
        Card card(row.look);
        QBoxLayout* layout = card.contentLayout();
        EXPECT_EQ(layout->contentsMargins(), QMargins(row.padding, row.padding, row.padding, row.padding)) << row.name;
        EXPECT_EQ(layout->spacing(), row.spacing) << row.name;
        EXPECT_EQ(layout->direction(), row.direction) << row.name;
        // Adding the label to the layout gives it the card as parent, which then deletes it.
        auto* label = new QLabel(QStringLiteral("YOUR FILES"));
        layout->addWidget(label);
        card.resize(400, 200);
        // The card is never shown, so the layout has to be run by hand before the label has its
        // final geometry.
        layout->activate();
        EXPECT_EQ(label->geometry().topLeft(), QPoint(row.padding, row.padding)) << row.name;
    }
}

TEST(CardTest, PaintsTheCardBackgroundWithAHairlineInBothSchemes)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QPalette colors = palette(scheme);
        Card card(Card::cardLook());
        card.setPalette(colors);
        card.resize(300, 160);
        const QImage image = pictureOf(card);
        const QColor base = colors.color(QPalette::Base);
        EXPECT_LE(colorDistance(image.pixel(150, 80), base), 1);
        // The middle of the top edge: 6% text colour over the card's background. The distance of 2
        // leaves room for rounding in the blend.
        EXPECT_LE(colorDistance(image.pixel(150, 0), blended(colors.color(QPalette::WindowText), 0.06, base)), 2);
        // The rounded corner leaves the window showing.
        EXPECT_LE(colorDistance(image.pixel(1, 1), colors.color(QPalette::Window)), 1);

        Card row(Card::panelRowLook());
        row.setPalette(colors);
        row.resize(300, 60);
        const QImage rowImage = pictureOf(row);
        const QColor translucent = blended(base, 0.7, colors.color(QPalette::Window));
        EXPECT_LE(colorDistance(rowImage.pixel(150, 30), translucent), 2);
        // The same colour at the edge as in the middle, so a panel row has no hairline.
        EXPECT_LE(colorDistance(rowImage.pixel(150, 0), translucent), 2);
    }
}

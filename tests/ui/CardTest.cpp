#include "Card.h"

#include "ColorScheme.h"

#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

using namespace sorvane;

namespace {

QImage rendered(Card& card)
{
    QImage image(card.size(), QImage::Format_ARGB32);
    image.fill(card.palette().color(QPalette::Window));
    QPainter painter(&image);
    card.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

QColor over(const QColor& top, qreal opacity, const QColor& bottom)
{
    const auto mix = [&](int upper, int lower) { return qRound(upper * opacity + lower * (1 - opacity)); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
}

int distance(QRgb pixel, const QColor& expected)
{
    return std::max({std::abs(qRed(pixel) - expected.red()), std::abs(qGreen(pixel) - expected.green()),
        std::abs(qBlue(pixel) - expected.blue())});
}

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
        auto* label = new QLabel(QStringLiteral("YOUR FILES"));
        layout->addWidget(label);
        card.resize(400, 200);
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
        const QImage image = rendered(card);
        const QColor base = colors.color(QPalette::Base);
        EXPECT_LE(distance(image.pixel(150, 80), base), 1);
        EXPECT_LE(distance(image.pixel(150, 0), over(colors.color(QPalette::WindowText), 0.06, base)), 2);
        // The rounded corner leaves the window showing.
        EXPECT_LE(distance(image.pixel(1, 1), colors.color(QPalette::Window)), 1);

        Card row(Card::panelRowLook());
        row.setPalette(colors);
        row.resize(300, 60);
        const QImage rowImage = rendered(row);
        const QColor translucent = over(base, 0.7, colors.color(QPalette::Window));
        EXPECT_LE(distance(rowImage.pixel(150, 30), translucent), 2);
        EXPECT_LE(distance(rowImage.pixel(150, 0), translucent), 2);
    }
}

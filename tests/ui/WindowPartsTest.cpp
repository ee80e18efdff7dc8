/*
 * Builds the header, the footer, the error message and the link button one at a time, without the
 * window that holds them. Wording, fonts and text colours are read from child widgets, with two
 * helpers that search a widget's labels; painted colours are read from a rendered image. Palettes
 * are set on the widget under test, which lets one test go through the light and the dark scheme
 * in turn.
 */
#include "ui/AppAppearance.h"
#include "ui/AppearancePicker.h"
#include "ui/ColorScheme.h"
#include "ui/ErrorMessage.h"
#include "ui/LinkButton.h"
#include "ui/ProductTagline.h"
#include "ui/TextBlock.h"
#include "ui/WindowFooter.h"
#include "ui/WindowHeader.h"
#include "WidgetPicture.h"

#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace sorvane;

namespace {

// Labels with no text, such as one that only shows a picture, are left out, so a test can compare
// the whole list with the wording it expects.
QStringList labelTexts(const QWidget& widget)
{
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

// Needs an exact match and returns the first one, or null when there is none. The label still
// belongs to the widget, so the pointer must not outlive it.
const QLabel* labelWithText(const QWidget& widget, const QString& text)
{
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

} // namespace

TEST(WindowPartsTest, TheHeaderShowsTheIconTitleTaglineAndTheAppearancePopUp)
{
    QTemporaryDir folder;
    // An INI file in a temporary folder keeps the test away from the user's own settings. The
    // folder is declared first and so is removed last, after the objects that use the file.
    QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    AppAppearance appearance(settings);
    WindowHeader header(appearance);
    header.setPalette(palette(ColorScheme::light));
    EXPECT_EQ(labelTexts(header), (QStringList{"Sorvane", productTagline()}));
    const QLabel* title = labelWithText(header, QStringLiteral("Sorvane"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->font().pixelSize(), 29);
    EXPECT_EQ(title->font().weight(), QFont::Bold);
    const QLabel* tagline = labelWithText(header, productTagline());
    ASSERT_NE(tagline, nullptr);
    EXPECT_EQ(tagline->font().pixelSize(), 15);
    EXPECT_EQ(tagline->palette().color(QPalette::WindowText), secondaryTextColor(palette(ColorScheme::light)));
    // The same header gets a second palette: a tagline colour worked out just once, at
    // construction, would pass the check above and fail the next one.
    header.setPalette(palette(ColorScheme::dark));
    EXPECT_EQ(tagline->palette().color(QPalette::WindowText), secondaryTextColor(palette(ColorScheme::dark)));
    EXPECT_EQ(header.appearancePicker().text(), QStringLiteral("Follow System"));
    const auto icons = header.findChildren<QLabel*>();
    // The icon label has no text to search for, so it is recognised by its exact size and by
    // scaling its picture to fit.
    EXPECT_TRUE(std::any_of(icons.begin(), icons.end(), [](const QLabel* label) {
        return label->size() == QSize(WindowHeader::iconSide, WindowHeader::iconSide) && label->hasScaledContents();
    }));
}

TEST(WindowPartsTest, TheFooterPromisesUntouchedOriginalsAndLocalWork)
{
    WindowFooter footer;
    EXPECT_EQ(labelTexts(footer),
        (QStringList{"Originals stay untouched", "Conversions happen on this computer."}));
    // The texts come from this same footer, so the lookup finds a label for each and its result is
    // used without a null check.
    for (const QString& text : labelTexts(footer))
        EXPECT_EQ(labelWithText(footer, text)->font().pixelSize(), 12);
}

TEST(WindowPartsTest, AnErrorIsShownVerbatimInOrangeBoxedOrPlain)
{
    const QString error = QStringLiteral("Could not read \"a <b>bold</b> name.png\" & more.");
    for (const ErrorMessage::Look look : {ErrorMessage::Look::boxed, ErrorMessage::Look::plain}) {
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            ErrorMessage message(look);
            message.setPalette(palette(scheme));
            message.setText(error);
            EXPECT_EQ(message.text(), error);
            // Plain text, never markup, that wraps (inside a word too) rather than widening the box.
            const TextBlock* text = message.findChild<TextBlock*>();
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->text(), error);
            // Wrapping shows as height: the same text needs more lines at 60 pixels than at 2000.
            EXPECT_GT(text->heightForWidth(60), text->heightForWidth(2000));
            EXPECT_TRUE(text->isSelectable());
            EXPECT_EQ(text->palette().color(QPalette::WindowText), orangeColor(scheme));

            message.resize(500, message.sizeHint().height());
            const QImage picture = test::pictureOf(message);
            const QColor window = palette(scheme).color(QPalette::Window);
            // The box lies on orange at 0.07; the plain label has no background at all.
            const QColor corner = look == ErrorMessage::Look::boxed
                ? test::blended(orangeColor(scheme), 0.07, window)
                : window;
            // The sampled pixel is halfway along the width and three rows below the top edge,
            // where the background shows rather than the text.
            EXPECT_LE(test::colorDistance(picture.pixel(250, 3), corner), 1);
        }
    }
}

TEST(WindowPartsTest, ALinkButtonReadsInTheAccentColourAndClicks)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        LinkButton button(QStringLiteral("Use Original Folders"));
        button.setPalette(palette(scheme));
        button.resize(button.sizeHint());
        EXPECT_EQ(button.label(), QStringLiteral("Use Original Folders"));
        EXPECT_EQ(button.accessibleName(), QStringLiteral("Use Original Folders"));
        const QImage picture = test::pictureOf(button);
        // Smoothed glyph edges mix the text colour with the background, so no pixel has to match
        // the accent exactly. The search keeps the smallest distance in the whole picture and asks
        // for 30 or less.
        int closest = 255;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                closest = std::min(closest, test::colorDistance(picture.pixel(x, y), accentColor(scheme)));
        }
        EXPECT_LE(closest, 30);
        QSignalSpy clicks(&button, &QAbstractButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(clicks.count(), 1);
        // The spy keeps counting across both clicks, so a count that stays at 1 shows that the
        // disabled button ignored the second.
        button.setEnabled(false);
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(clicks.count(), 1);
    }
    // An ampersand is text, never a mnemonic.
    LinkButton ampersand(QStringLiteral("Audio & Video"));
    EXPECT_EQ(ampersand.label(), QStringLiteral("Audio & Video"));
    // Qt buttons derive a shortcut from a single ampersand in their text, so label() alone would
    // not show that the character was taken literally.
    EXPECT_TRUE(ampersand.shortcut().isEmpty());
}

/*
 * Draws the converter window in eight states, each in light and in dark, and saves the pictures as
 * PNG files. A row's function brings a fresh scripted converter into its state after the view is
 * shown; the view is then grabbed, checked for size and written out. The light picture's
 * brightness is kept to judge the dark one, so light has to come first.
 */
#include "ui/ConverterView.h"

#include "ScriptedConverter.h"
#include "ui/AppAppearance.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace sorvane;
using test::ScriptedConverter;

namespace {

// The mean brightness of a picture, 0 to 255.
double brightness(const QImage& image)
{
    double sum = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // Every fourth pixel each way is enough for a mean and keeps the sum short.
    for (int y = 0; y < rgb.height(); y += 4) {
        for (int x = 0; x < rgb.width(); x += 4)
            sum += qGray(rgb.pixel(x, y));
    }
    // The added 1 keeps the divisor above zero, so an image without pixels gives 0.
    return sum / ((rgb.height() / 4 + 1) * (rgb.width() / 4 + 1));
}

} // namespace

// Pictures of the window in each state, light and dark, for a person to look at; they are not compared with
// anything, only checked for being the window's size and for dark being darker than light.
TEST(ConverterViewSnapshotTest, DrawsEachStateInLightAndDark)
{
    struct Row {
        const char* name;
        std::function<void(ScriptedConverter&)> reach;
    };
    const Row rows[] = {
        {"empty", [](ScriptedConverter&) {}},
        {"identifying",
            [](ScriptedConverter& c) {
                // The closed gate holds identification back, so the picture catches the busy
                // state. It has to close before the files are added.
                c.script().identifyGate.close();
                c.model().addFiles({c.add(test::pictureSpec(QStringLiteral("Harbour at dawn.png")))});
            }},
        {"pictures",
            [](ScriptedConverter& c) {
                test::FileSpec gif = test::pictureSpec(QStringLiteral("Animated banner.gif"));
                gif.typeName = QStringLiteral("GIF image");
                gif.pageCount = 12;
                gif.pixelSize = QSizeF(640, 200);
                c.takeIn({test::pictureSpec(QStringLiteral("Harbour at dawn.png")),
                    test::pictureSpec(QStringLiteral("IMG_2044_exported_from_the_camera_roll_without_any_spaces_in_it.png")),
                    gif});
                // Waits for the estimate, so that the picture does not depend on how far it had
                // come.
                c.settleEstimate();
            }},
        {"pdf",
            [](ScriptedConverter& c) {
                test::FileSpec pdf = test::pdfSpec(QStringLiteral("Annual report 2026.pdf"));
                pdf.note = QStringLiteral("Some pages are scanned; text recognition can read them.");
                c.takeIn({pdf});
                c.model().setFormat(OutputFormat::docx);
                c.settleEstimate();
            }},
        {"media",
            [](ScriptedConverter& c) {
                c.takeIn({test::videoSpec(QStringLiteral("Holiday clip.mov")), test::audioSpec(QStringLiteral("Interview.wav"))});
                c.model().setFormat(OutputFormat::mp3);
                c.settleEstimate();
            }},
        {"converting",
            [](ScriptedConverter& c) {
                c.takeIn({test::videoSpec(QStringLiteral("Holiday clip.mov"))});
                c.settleEstimate();
                c.script().mediaGate.close();
                c.model().convert();
                // With the media gate closed the conversion stops at half, which gives the same
                // progress bar in each run.
                ScriptedConverter::settle([&] { return c.model().progress() == 0.5; });
            }},
        {"error",
            [](ScriptedConverter& c) {
                c.takeIn({test::pictureSpec(QStringLiteral("Harbour at dawn.png"))});
                // An empty list is refused with an error while the picture taken in before stays
                // listed.
                c.model().addFiles({});
            }},
        {"failed",
            [](ScriptedConverter& c) {
                // This path was not registered through add(), so its identification fails; the
                // wait lets that failure arrive.
                c.model().addFiles({FileUrl::fromPath(c.folder() + QStringLiteral("/notes.xyz"))});
                ScriptedConverter::settle([&] { return !c.model().busy(); });
            }},
    };
    const QString folder = QStringLiteral(SORVANE_UI_SNAPSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    AppAppearance& appearance = AppAppearance::shared();
    // The appearance is shared by the whole program, so the selection found here is put back after
    // the loop for the tests that follow.
    const AppAppearanceMode previous = appearance.selection();
    for (const Row& row : rows) {
        double light = 0;
        for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
            appearance.setSelection(mode);
            // The converter is declared before the view and so outlives it; the view refers to its
            // model.
            ScriptedConverter converter;
            ConverterView view(converter.model());
            view.resize(980, 760);
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            row.reach(converter);
            ScriptedConverter::settle([] { return true; });
            const QImage picture = view.grab().toImage();
            // grab() returns device pixels, so this size holds at a device pixel ratio of 1.
            ASSERT_EQ(picture.size(), QSize(980, 760)) << row.name;
            const QString name = QStringLiteral("%1-%2.png").arg(QString::fromLatin1(row.name), rawValue(mode));
            EXPECT_TRUE(picture.save(folder + u'/' + name)) << name.toStdString();
            // The whole column too, for the parts below the window's fold.
            const QString whole = QStringLiteral("%1-%2-full.png").arg(QString::fromLatin1(row.name), rawValue(mode));
            EXPECT_TRUE(view.widget()->grab().save(folder + u'/' + whole)) << whole.toStdString();
            // Dark must be darker by more than 60 of 255 steps: a light picture of mean 230 asks
            // for a dark one below 170.
            if (mode == AppAppearanceMode::light)
                light = brightness(picture);
            else
                EXPECT_LT(brightness(picture), light - 60) << row.name;
        }
    }
    appearance.setSelection(previous);
    ScriptedConverter::settle([] { return true; });
}

/*
 * Checks the card that holds the conversion settings: which items it shows for a format and a
 * batch of files, what its pickers offer, and how its controls stay in step with the
 * ConverterModel. Each case builds a window with a scripted converter, takes files in, changes the
 * model and reads the card after things settle, or acts as the user and reads the model. Filling a
 * control from the model must not count as a user's choice, and an update must not disturb an open
 * list or a caret. Items come and go within the same card, so the controls keep their identity.
 */
#include "ui/OptionsCard.h"

#include "ConverterWindow.h"
#include "ScriptedConverter.h"
#include "ui/ChoicePicker.h"
#include "ui/ColorScheme.h"
#include "ui/ConverterView.h"
#include "ui/LabelledPicker.h"
#include "ui/PlainLabel.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace sorvane;
using test::FileSpec;

namespace {

using Window = test::ConverterWindow;

const QString heading = QStringLiteral("CONVERT TO");
const QString formatPicker = QStringLiteral("Output format");
// Stands twice in a row wherever the quality applies, and the slider carries the same text as its
// accessible name.
const QString quality = QStringLiteral("Image quality");
const QString resolution = QStringLiteral("Resolution");
// The field and its note below are expected together: for the PDF rows and for the GIF with 3
// frames, but not for a plain picture.
const QString pages = QStringLiteral("Pages / frames: all, or 1, 3-5");
const QString pagesNote = QStringLiteral("Leave blank for every page or frame. Ranges apply to each file.");
const QString wordOutput = QStringLiteral("Word output");
// One of three explanations under the Word output picker; the current Word mode decides which of
// them is shown.
const QString layoutText = QStringLiteral(
    "Keeps text, images and page elements in their original positions. Text is editable in positioned boxes.");
const QString editableText = QStringLiteral("Creates flowing editable text. Columns, tables and page layout may change.");
const QString appearanceText = QStringLiteral("Keeps each PDF page as an image inside Word. The page text is not editable.");
// Expected when real text is drawn from the PDF, that is for plain text and for editable Word
// output. The layout and appearance modes show the resolution instead.
const QString recognize = QStringLiteral("Recognize text in scanned pages");
const QString recognizeNote = QStringLiteral("Text recognition may need corrections.");
const QString password = QStringLiteral("PDF password, if needed");
// Expected for JPEG and BMP output, but not for PNG or HEIC.
const QString transparency = QStringLiteral("Transparent areas become white.");
// One DOCX or HTML file in the batch is enough to bring this up; an RTF file by itself does not.
const QString complexLayout = QStringLiteral("Complex document layout may change. External HTML resources are excluded.");
// The card lists all its media controls as this single item; their own contents are tested with
// MediaControlsView.
const QString media = QStringLiteral("Media controls");

} // namespace

TEST(OptionsCardTest, ShowsOnlyTheItemsThatApplyToTheFormatAndTheFiles)
{
    struct Row {
        const char* name;
        std::vector<FileSpec> files;
        std::optional<OutputFormat> format;
        std::optional<PDFWordMode> mode;
        QStringList items;
    };
    // A picture with more than one frame. Its page count of 3 is what makes the pages field apply,
    // as the still PNG converted to PNG shows no such field.
    FileSpec gif = test::pictureSpec(QStringLiteral("moving.gif"));
    gif.typeName = QStringLiteral("GIF image");
    gif.pageCount = 3;
    // The lists are compared whole, so they fix the order as well as the choice of items. In PDF
    // to JPEG, for example, quality comes before resolution, and the password comes before the
    // note on transparency.
    const Row rows[] = {
        {"a picture and a sound have nothing in common",
            {test::pictureSpec(QStringLiteral("a.png")), test::audioSpec(QStringLiteral("b.wav"))}, std::nullopt,
            std::nullopt, {heading, QStringLiteral("No common output format. Choose files of the same family.")}},
        {"PNG to JPEG", {test::pictureSpec(QStringLiteral("a.png"))}, OutputFormat::jpeg, std::nullopt,
            {heading, formatPicker, quality, quality, transparency}},
        {"PNG to PNG", {test::pictureSpec(QStringLiteral("a.png"))}, OutputFormat::png, std::nullopt,
            {heading, formatPicker}},
        {"PNG to HEIC", {test::pictureSpec(QStringLiteral("a.png"))}, OutputFormat::heic, std::nullopt,
            {heading, formatPicker, quality, quality}},
        {"PNG to BMP", {test::pictureSpec(QStringLiteral("a.png"))}, OutputFormat::bmp, std::nullopt,
            {heading, formatPicker, transparency}},
        {"PDF to PNG", {test::pdfSpec(QStringLiteral("a.pdf"))}, OutputFormat::png, std::nullopt,
            {heading, formatPicker, resolution, pages, pagesNote, password}},
        {"PDF to Word, layout", {test::pdfSpec(QStringLiteral("a.pdf"))}, OutputFormat::docx, PDFWordMode::layout,
            {heading, formatPicker, resolution, pages, pagesNote, wordOutput, layoutText, password}},
        {"PDF to Word, editable", {test::pdfSpec(QStringLiteral("a.pdf"))}, OutputFormat::docx,
            PDFWordMode::editable,
            {heading, formatPicker, pages, pagesNote, wordOutput, editableText, recognize, recognizeNote, password}},
        {"PDF to Word, appearance", {test::pdfSpec(QStringLiteral("a.pdf"))}, OutputFormat::docx,
            PDFWordMode::appearance,
            {heading, formatPicker, resolution, pages, pagesNote, wordOutput, appearanceText, password}},
        {"PDF to text", {test::pdfSpec(QStringLiteral("a.pdf"))}, OutputFormat::txt, std::nullopt,
            {heading, formatPicker, pages, pagesNote, recognize, recognizeNote, password}},
        {"PDF to JPEG", {test::pdfSpec(QStringLiteral("a.pdf"))}, OutputFormat::jpeg, std::nullopt,
            {heading, formatPicker, quality, quality, resolution, pages, pagesNote, password, transparency}},
        {"one RTF file", {test::documentSpec(QStringLiteral("a.rtf"), InputKind::rtf, QStringLiteral("Rich Text"))},
            OutputFormat::txt, std::nullopt, {heading, formatPicker}},
        {"a DOCX file", {test::documentSpec(QStringLiteral("a.docx"), InputKind::word, QStringLiteral("Word Document (DOCX)"))},
            OutputFormat::pdf, std::nullopt, {heading, formatPicker, complexLayout}},
        {"an HTML file among others",
            {test::documentSpec(QStringLiteral("a.rtf"), InputKind::rtf, QStringLiteral("Rich Text")),
                test::documentSpec(QStringLiteral("b.html"), InputKind::html, QStringLiteral("HTML"))},
            OutputFormat::rtf, std::nullopt, {heading, formatPicker, complexLayout}},
        {"an animated GIF to PNG", {gif}, OutputFormat::png, std::nullopt, {heading, formatPicker, pages, pagesNote}},
        {"a sound", {test::audioSpec(QStringLiteral("a.wav"))}, OutputFormat::mp3, std::nullopt,
            {heading, formatPicker, media}},
    };
    for (const Row& row : rows) {
        Window window;
        window.converter.takeIn(row.files);
        // Without a format of its own the row leaves the model's choice alone; in the first row
        // there is no common format to set.
        if (row.format)
            window.converter.model().setFormat(*row.format);
        if (row.mode)
            window.converter.model().setWordMode(*row.mode);
        test::ScriptedConverter::settle([] { return true; });
        EXPECT_EQ(window.view.optionsCard().shownItems(), row.items) << row.name;
        // A fresh model has a quality of 0.88, which the label must show as a whole percentage.
        if (row.format == OutputFormat::jpeg) {
            EXPECT_EQ(window.view.optionsCard().qualityPercentage().text(), QStringLiteral("88%")) << row.name;
        }
    }
}

TEST(OptionsCardTest, SwitchingTheWordModeAddsAndRemovesItemsInPlace)
{
    Window window;
    window.converter.takeIn({test::pdfSpec(QStringLiteral("a.pdf"))});
    ConverterModel& model = window.converter.model();
    model.setFormat(OutputFormat::docx);
    test::ScriptedConverter::settle([] { return true; });
    OptionsCard& card = window.view.optionsCard();
    // The address is kept to compare at the end. A card that rebuilt its items would create
    // another field, and text, caret and focus would be lost with the old one.
    QLineEdit* const field = &card.pagesField();
    ChoicePicker& modes = card.wordModePicker().picker();
    EXPECT_EQ(modes.titles(), (QStringList{QString::fromUtf8("Preserve layout \u00B7 editable"),
                                  QStringLiteral("Editable flowing text"),
                                  QString::fromUtf8("Page images \u00B7 exact appearance")}));
    EXPECT_EQ(modes.currentIndex(), 0);
    // The user picks "Editable flowing text".
    Q_EMIT modes.activated(1);
    // The mode is read before settling, so the pick must reach the model within the signal; the
    // change of items may come later.
    EXPECT_EQ(model.wordMode(), PDFWordMode::editable);
    test::ScriptedConverter::settle([] { return true; });
    EXPECT_FALSE(card.shownItems().contains(resolution));
    EXPECT_TRUE(card.shownItems().contains(recognize));
    // Row 2 is the page image mode, which brings the resolution back and drops text recognition.
    Q_EMIT modes.activated(2);
    test::ScriptedConverter::settle([] { return true; });
    EXPECT_TRUE(card.shownItems().contains(resolution));
    EXPECT_FALSE(card.shownItems().contains(recognize));
    // The same field throughout: nothing was rebuilt.
    EXPECT_EQ(&card.pagesField(), field);
}

TEST(OptionsCardTest, OffersTheFormatsAndResolutionsInTheirOrder)
{
    Window window;
    window.converter.takeIn({test::pdfSpec(QStringLiteral("a.pdf"))});
    OptionsCard& card = window.view.optionsCard();
    // The row numbers used below depend on this order: counting from 0, "Plain Text" is row 6.
    EXPECT_EQ(card.formatPicker().titles(),
        (QStringList{"JPEG  .jpg", "PNG  .png", "HEIC  .heic", "TIFF  .tiff", "BMP  .bmp", "PDF  .pdf",
            "Plain Text  .txt", "Rich Text  .rtf", "HTML  .html", "Word Document  .docx"}));
    EXPECT_EQ(card.formatPicker().accessibleName(), formatPicker);
    // The rows are not sorted by DPI: 144 comes first, then 300, then 72. A row number therefore
    // says nothing about the size of the value.
    EXPECT_EQ(card.resolutionPicker().picker().titles(),
        (QStringList{QString::fromUtf8("Screen \u00B7 144 DPI"), QString::fromUtf8("Print \u00B7 300 DPI"),
            QString::fromUtf8("Compact \u00B7 72 DPI")}));
    // The model's 144 DPI is the first row; the user's pick of the last writes 72.
    EXPECT_EQ(card.resolutionPicker().picker().currentIndex(), 0);
    Q_EMIT card.resolutionPicker().picker().activated(2);
    EXPECT_EQ(window.converter.model().dpi(), 72);
    // A picked format reaches the model.
    Q_EMIT card.formatPicker().activated(6);
    EXPECT_EQ(window.converter.model().format(), OutputFormat::txt);
}

TEST(OptionsCardTest, TheQualitySliderAndItsPercentageAgree)
{
    Window window;
    window.converter.takeIn({test::pictureSpec(QStringLiteral("a.png"))});
    ConverterModel& model = window.converter.model();
    OptionsCard& card = window.view.optionsCard();
    // The slider works in whole percent while the model holds a fraction, so 88 on the slider is
    // 0.88 in the model and the lowest position of 10 is 0.10.
    EXPECT_EQ(card.qualitySlider().minimum(), 10);
    EXPECT_EQ(card.qualitySlider().maximum(), 100);
    EXPECT_EQ(card.qualitySlider().accessibleName(), quality);
    EXPECT_EQ(card.qualitySlider().value(), 88);
    // 0.29 × 100 is 28.999… in binary; the slider's own position is what the row reads.
    model.setQuality(0.29);
    test::ScriptedConverter::settle([] { return true; });
    // Cutting off the decimals of 28.999… would put the slider at 28, so the conversion has to
    // round.
    EXPECT_EQ(card.qualitySlider().value(), 29);
    EXPECT_EQ(card.qualityPercentage().text(), QStringLiteral("29%"));
    // The step goes through the slider as a key press would, from 29 to 30, and has to update both
    // the model and the label without settling first.
    card.qualitySlider().triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_DOUBLE_EQ(model.quality(), 0.30);
    EXPECT_EQ(card.qualityPercentage().text(), QStringLiteral("30%"));
}

TEST(OptionsCardTest, FillingThePickersNeverWritesTheModel)
{
    Window window;
    ConverterModel& model = window.converter.model();
    window.converter.takeIn({test::pdfSpec(QStringLiteral("a.pdf"))});
    model.setFormat(OutputFormat::docx);
    // 300 and the appearance mode are not what a fresh model holds, so a refill that wrote a
    // picker's first row into the model would be noticed.
    model.setDpi(300);
    model.setWordMode(PDFWordMode::appearance);
    test::ScriptedConverter::settle([] { return true; });
    // The spies start after the setup has settled, so its own changes are not counted.
    QSignalSpy formats(&model, &ConverterModel::formatChanged);
    QSignalSpy dpis(&model, &ConverterModel::dpiChanged);
    QSignalSpy modes(&model, &ConverterModel::wordModeChanged);
    QSignalSpy media(&model, &ConverterModel::mediaOptionsChanged);
    // A new batch with other common formats refills the format picker; the model's own choice is all that is
    // written (the PDF formats list holds docx, the pictures' does not).
    window.converter.takeIn({test::pictureSpec(QStringLiteral("b.png"))});
    test::ScriptedConverter::settle([] { return true; });
    // The one change is from docx to jpeg. A picker that also reported its refilled selection
    // could add a second.
    EXPECT_EQ(formats.count(), 1);
    EXPECT_EQ(model.format(), OutputFormat::jpeg);
    EXPECT_EQ(window.view.optionsCard().formatPicker().currentIndex(), 0);
    // Refilling and updates that follow never write resolution, Word mode or media options.
    window.converter.takeIn({test::pdfSpec(QStringLiteral("c.pdf"))});
    test::ScriptedConverter::settle([] { return true; });
    EXPECT_EQ(dpis.count(), 0);
    EXPECT_EQ(modes.count(), 0);
    EXPECT_EQ(model.dpi(), 300);
    EXPECT_EQ(model.wordMode(), PDFWordMode::appearance);
    // The first picker row is 144 DPI, so row 1 shows that the refilled picker took its selection
    // from the model's 300.
    EXPECT_EQ(window.view.optionsCard().resolutionPicker().picker().currentIndex(), 1);
    // jpeg is common to the PDF too, so the model keeps it and nobody writes it again.
    EXPECT_EQ(formats.count(), 1);
    EXPECT_EQ(media.count(), 0);
}

TEST(OptionsCardTest, ADpiThatIsNoRowSelectsNoRow)
{
    Window window;
    ConverterModel& model = window.converter.model();
    window.converter.takeIn({test::pdfSpec(QStringLiteral("a.pdf"))});
    model.setFormat(OutputFormat::png);
    // 150 lies close to the 144 row, but the picker must neither pick the nearest row nor correct
    // the model; -1 means that no row is selected.
    model.setDpi(150);
    test::ScriptedConverter::settle([] { return true; });
    EXPECT_EQ(window.view.optionsCard().resolutionPicker().picker().currentIndex(), -1);
    EXPECT_EQ(model.dpi(), 150);
}

TEST(OptionsCardTest, TheFieldsWriteEveryEditAndKeepTheirCaretWhileTheModelPublishes)
{
    Window window;
    ConverterModel& model = window.converter.model();
    window.converter.takeIn({test::pdfSpec(QStringLiteral("a.pdf"))});
    model.setFormat(OutputFormat::png);
    window.view.show();
    // Keyboard focus needs a window that is shown and active, so the test stops here if the
    // platform does not provide one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.view));
    window.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.view));
    QLineEdit& field = window.view.optionsCard().pagesField();
    field.setFocus();
    QTest::keyClicks(&field, QStringLiteral("1-3"));
    EXPECT_EQ(model.pages(), QStringLiteral("1-3"));
    // The caret goes back into the middle, and typing goes on there while the model publishes.
    field.setCursorPosition(1);
    // Typed after the first character of "1-3", the two characters give "1,2-3" and leave the
    // caret at 1 + 2 = 3.
    QTest::keyClicks(&field, QStringLiteral(",2"));
    EXPECT_EQ(model.pages(), QStringLiteral("1,2-3"));
    // Changes to other values make the card update while the field has the focus.
    model.setQuality(0.5);
    model.setDpi(300);
    test::ScriptedConverter::settle([] { return true; });
    EXPECT_TRUE(field.hasFocus());
    // QLineEdit::setText moves the caret to the end, here position 5, so a caret still at 3 shows
    // that the field's text was not set again.
    EXPECT_EQ(field.cursorPosition(), 3);
    EXPECT_EQ(field.text(), QStringLiteral("1,2-3"));
    // Return does nothing more than a plain edit.
    QSignalSpy pages(&model, &ConverterModel::pagesChanged);
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(pages.count(), 0);

    QLineEdit& secret = window.view.optionsCard().passwordField();
    // The typed characters are masked on screen, while the model still receives the plain text.
    EXPECT_EQ(secret.echoMode(), QLineEdit::Password);
    secret.setFocus();
    // The angle brackets show that text looking like markup reaches the model unchanged. It has 7
    // characters, which is the caret position expected below.
    QTest::keyClicks(&secret, QStringLiteral("pa<b>ss"));
    EXPECT_EQ(model.password(), QStringLiteral("pa<b>ss"));
    test::ScriptedConverter::settle([] { return true; });
    EXPECT_TRUE(secret.hasFocus());
    EXPECT_EQ(secret.cursorPosition(), 7);
}

TEST(OptionsCardTest, AnOpenListStaysOpenWhileTheModelPublishes)
{
    Window window;
    ConverterModel& model = window.converter.model();
    window.converter.takeIn({test::pdfSpec(QStringLiteral("a.pdf"))});
    window.view.show();
    // The list is a popup, so its window has to be on screen before it can open.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.view));
    ChoicePicker& formats = window.view.optionsCard().formatPicker();
    formats.showPopup();
    // Waits until the list is really visible; otherwise the check after the model's changes could
    // fail for a list that had never opened.
    ASSERT_TRUE(test::ScriptedConverter::settle([&] { return formats.view()->isVisible(); }));
    // Neither the pages nor the quality affects which formats are offered, so the card has no
    // reason to refill this picker, which could close its list.
    model.setPages(QStringLiteral("2"));
    model.setQuality(0.4);
    test::ScriptedConverter::settle([] { return true; });
    EXPECT_TRUE(formats.view()->isVisible());
    formats.hidePopup();
}

TEST(OptionsCardTest, TheCardIsDisabledWhileBusy)
{
    Window window;
    window.converter.takeIn({test::pictureSpec(QStringLiteral("a.png"))});
    // isEnabledTo asks only about the widgets between the picker and the view, so the state of the
    // view's own parents and window does not matter.
    EXPECT_TRUE(window.view.optionsCard().formatPicker().isEnabledTo(&window.view));
    // The gate is shut before the file is added, so identification cannot finish and the model
    // stays busy for as long as the test needs.
    window.converter.script().identifyGate.close();
    window.converter.model().addFiles({window.converter.add(test::pictureSpec(QStringLiteral("b.png")))});
    ASSERT_TRUE(test::ScriptedConverter::settle([&] { return window.converter.model().busy(); }));
    // The wait above ends as soon as the model is busy; settling once more gives the card time to
    // follow.
    test::ScriptedConverter::settle([] { return true; });
    EXPECT_FALSE(window.view.optionsCard().formatPicker().isEnabledTo(&window.view));
    // Opening the gate lets the held identification finish, and the card must become usable again
    // by itself.
    window.converter.script().identifyGate.open();
    ASSERT_TRUE(test::ScriptedConverter::settle([&] { return !window.converter.model().busy(); }));
    EXPECT_TRUE(window.view.optionsCard().formatPicker().isEnabledTo(&window.view));
}

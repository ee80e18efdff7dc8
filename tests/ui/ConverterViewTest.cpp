/*
 * Tests the whole converter window against a scripted converter whose gates can hold
 * identification or conversion at a chosen point. Most tests change the model or click a widget,
 * let the window settle so that its queued update runs, and then read the widgets. A check made
 * before settling would see the old state, and some tests use just that to prove that work is
 * deferred. Waits for the model itself go through ScriptedConverter::settle, whose result is
 * asserted where the rest of the test depends on it.
 */
#include "ui/ConverterView.h"

#include "ConverterWindow.h"
#include "platform/MainThread.h"
#include "ScriptedConverter.h"
#include "ui/ActionRow.h"
#include "ui/BusyRow.h"
#include "ui/ChoicePicker.h"
#include "ui/ColorScheme.h"
#include "ui/ConvertButton.h"
#include "ui/DisplayText.h"
#include "ui/DropZone.h"
#include "ui/ErrorMessage.h"
#include "ui/FileRow.h"
#include "ui/FilesCard.h"
#include "ui/LabelledPicker.h"
#include "ui/LinkButton.h"
#include "ui/MediaControlsView.h"
#include "ui/OptionsCard.h"
#include "ui/OutputFolderRow.h"
#include "ui/PlainLabel.h"
#include "ui/ProgressBar.h"
#include "ui/TextBlock.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <functional>
#include <string>

using namespace sorvane;
using test::FileSpec;
using test::ScriptedConverter;

namespace {

using Window = test::ConverterWindow;

// Sends a drag entry straight to the zone and tells whether the zone took it. ignore() clears the
// answer first, so true can come only from the zone's own handling. The drag is left open: a zone
// that took it stays targeted until leave() or a drop.
bool dragOver(DropZone& zone, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent event(QPoint(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    event.ignore();
    QCoreApplication::sendEvent(&zone, &event);
    return event.isAccepted();
}

// A drag that enters the zone and is dropped there; the toolkit delivers a drop only to the widget that took
// the drag's entry.
bool drop(DropZone& zone, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QCoreApplication::sendEvent(&zone, &enter);
    if (!enter.isAccepted())
        return false;
    // The result is now the answer to the drop itself. False can thus mean a refused entry or a
    // refused drop; a test that must tell them apart calls dragOver first.
    QDropEvent event(QPointF(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    event.ignore();
    QCoreApplication::sendEvent(&zone, &event);
    return event.isAccepted();
}

// Ends a drag begun with dragOver without dropping anything.
void leave(DropZone& zone)
{
    QDragLeaveEvent event;
    QCoreApplication::sendEvent(&zone, &event);
}

// Gives a file URL with an empty host, the form for a file on this machine; a test that needs a
// foreign file sets the host afterwards.
QUrl urlOf(const FileUrl& file)
{
    return QUrl::fromLocalFile(file.path());
}

// Tests compare these with shownParts() as whole lists, so a part in the wrong place fails as well
// as one missing or left over.
const QStringList idleParts{"header", "dropZone", "footer"};
const QStringList listedParts{"header", "dropZone", "workArea", "outputFolderRow", "actionRow", "footer"};

} // namespace

TEST(ConverterViewTest, ShowsThePartsOfEachModelState)
{
    struct Row {
        const char* name;
        std::function<void(Window&)> reach;
        QStringList parts;
        QString dropTitle;
    };
    const QString first = QStringLiteral("Drop your files here");
    const QString replace = QStringLiteral("Drop new files to replace this selection");
    const Row rows[] = {
        {"nothing listed", [](Window&) {}, idleParts, first},
        {"identifying a first batch",
            [](Window& w) {
                // Closed before the intake, or identification could be over before the busy row is
                // looked at.
                w.converter.script().identifyGate.close();
                w.model().addFiles({w.converter.add(test::pictureSpec(QStringLiteral("a.png")))});
            },
            {"header", "dropZone", "busyRow", "footer"}, first},
        {"a first batch that failed",
            [](Window& w) {
                // The path lies in the converter's folder but was not registered through add(), so
                // identification ends in an error and nothing is listed.
                w.model().addFiles({FileUrl::fromPath(w.converter.folder() + QStringLiteral("/unknown.xyz"))});
                ScriptedConverter::settle([&] { return !w.model().busy(); });
            },
            {"header", "dropZone", "shortError", "footer"}, first},
        {"a listed batch", [](Window& w) { w.converter.takeIn({test::pictureSpec(QStringLiteral("a.png"))}); },
            listedParts, replace},
        {"a listed batch and a refused intake",
            [](Window& w) {
                w.converter.takeIn({test::pictureSpec(QStringLiteral("a.png"))});
                std::vector<FileUrl> tooMany;
                // One more than the 100 files a batch may have. The refusal leaves the listed
                // batch alone, which is why the expected parts hold both the work area and the
                // error box.
                for (int i = 0; i < 101; ++i)
                    tooMany.push_back(FileUrl::fromPath(QStringLiteral("/nowhere/%1.png").arg(i)));
                w.model().addFiles(tooMany);
            },
            {"header", "dropZone", "workArea", "outputFolderRow", "errorBox", "actionRow", "footer"}, replace},
        {"a media batch converting",
            [](Window& w) {
                w.converter.takeIn({test::audioSpec(QStringLiteral("a.wav"))});
                w.converter.script().mediaGate.close();
                w.model().convert();
                // The closed media gate keeps the conversion at half, so the progress parts stay
                // on show while they are checked.
                ScriptedConverter::settle([&] { return w.model().progress() == 0.5; });
            },
            {"header", "dropZone", "workArea", "outputFolderRow", "actionRow", "progressBar", "progressCaption",
                "footer"},
            replace},
    };
    for (const Row& row : rows) {
        // A window for each row, so that no state carries over from the row before.
        Window window;
        row.reach(window);
        window.settle();
        EXPECT_EQ(window.view.shownParts(), row.parts) << row.name;
        EXPECT_EQ(window.view.dropZone().title(), row.dropTitle) << row.name;
    }
}

TEST(ConverterViewTest, TheBusyRowShowsTheStatusAndItsCancelStopsIdentification)
{
    Window window;
    window.converter.script().identifyGate.close();
    window.model().addFiles({window.converter.add(test::pictureSpec(QStringLiteral("a.png")))});
    window.settle();
    EXPECT_EQ(window.view.busyRow().status().text(), QString::fromUtf8("Identifying your files\u2026"));
    EXPECT_FALSE(window.view.dropZone().clickEnabled());
    // The gate stays closed to the end of the test, so the busy state can end only through this
    // cancel.
    window.view.busyRow().cancelButton().click();
    ASSERT_TRUE(ScriptedConverter::settle([&] { return !window.model().busy(); }));
    window.settle();
    EXPECT_EQ(window.view.shownParts(), idleParts);
    EXPECT_TRUE(window.view.dropZone().clickEnabled());
}

TEST(ConverterViewTest, ErrorsShowTheModelsTextInTheBoxOrTheShortLabel)
{
    Window window;
    // With nothing listed, the error goes to the short label; the second half repeats it with a
    // batch listed, where the box takes over.
    window.model().addFiles({FileUrl::fromPath(window.converter.folder() + QStringLiteral("/unknown.xyz"))});
    ScriptedConverter::settle([&] { return !window.model().busy(); });
    window.settle();
    EXPECT_EQ(window.view.shortError().text(), QStringLiteral("This file type is not supported."));
    EXPECT_EQ(window.view.shortError().look(), ErrorMessage::Look::plain);

    window.converter.takeIn({test::pictureSpec(QStringLiteral("a.png"))});
    // An empty intake breaks the lower limit of 1 file and leaves a.png listed.
    window.model().addFiles({});
    window.settle();
    EXPECT_EQ(window.view.errorBox().text(), QStringLiteral("Choose between 1 and 100 files per batch."));
    EXPECT_EQ(window.view.errorBox().look(), ErrorMessage::Look::boxed);
}

TEST(ConverterViewTest, OnlyDragsOfFileUrlsLightTheZoneAndDropsReachTheModel)
{
    Window window;
    DropZone& zone = window.view.dropZone();
    const FileUrl picture = window.converter.add(test::pictureSpec(QStringLiteral("a.png")));
    const FileUrl second = window.converter.add(test::pictureSpec(QStringLiteral("b.png")));
    // A web address alone is refused at the entry, so the zone does not light. Further down the
    // same kind of address is dropped among files and is merely left out.
    EXPECT_FALSE(dragOver(zone, {QUrl(QStringLiteral("https://example.org/a.png"))}));
    EXPECT_FALSE(zone.targeted());
    EXPECT_TRUE(dragOver(zone, {urlOf(picture)}));
    EXPECT_TRUE(zone.targeted());
    leave(zone);
    EXPECT_FALSE(zone.targeted());

    // A web page among the files is no file; the files arrive in the order they were dropped.
    EXPECT_TRUE(drop(zone, {urlOf(second), QUrl(QStringLiteral("https://example.org/x")), urlOf(picture)}))
        << window.model().error().value_or(QString()).toStdString();
    EXPECT_FALSE(zone.targeted());
    // The drop only starts the intake; the files are listed once identification is over.
    ASSERT_TRUE(ScriptedConverter::settle([&] { return window.model().files().size() == 2 && !window.model().busy(); }));
    // b.png was dropped before a.png, so this order cannot come from sorting by name.
    EXPECT_EQ(window.model().files()[0].url, second);
    EXPECT_EQ(window.model().files()[1].url, picture);
}

TEST(ConverterViewTest, ADropWhileBusyIsRefusedAndAClickChoosesNothing)
{
    Window window;
    // Holds the first intake open, which keeps the model busy through the drop and the first
    // click.
    window.converter.script().identifyGate.close();
    const FileUrl picture = window.converter.add(test::pictureSpec(QStringLiteral("a.png")));
    window.model().addFiles({picture});
    window.settle();
    DropZone& zone = window.view.dropZone();
    // The zone still takes the drag, so the model can answer the drop, and it answers no.
    EXPECT_TRUE(dragOver(zone, {urlOf(picture)}));
    EXPECT_FALSE(drop(zone, {urlOf(picture)}));
    QTest::mouseClick(&zone, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    EXPECT_TRUE(window.converter.chooser().requests.empty());
    // Lets the held intake finish, so that the same click can be tried on an idle zone.
    window.converter.script().identifyGate.open();
    ASSERT_TRUE(ScriptedConverter::settle([&] { return !window.model().busy(); }));
    window.settle();
    // Idle again, a click opens the file chooser.
    QTest::mouseClick(&zone, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    // Exactly one request: the click made while busy was discarded, not kept and answered later.
    ASSERT_EQ(window.converter.chooser().requests.size(), 1u);
    EXPECT_EQ(window.converter.chooser().requests[0].title, QStringLiteral("Choose Files to Convert"));
}

TEST(ConverterViewTest, AFileOnAnotherHostFailsTheWholeDrop)
{
    Window window;
    const FileUrl picture = window.converter.add(test::pictureSpec(QStringLiteral("a.png")));
    QUrl remote = urlOf(picture);
    // The path is still that of the existing a.png; the host alone makes this URL a foreign one.
    remote.setHost(QStringLiteral("elsewhere.example"));
    // The zone accepts this drop, since refusing is left to the intake; the failure comes
    // afterwards as the model's error, hence the wait below.
    EXPECT_TRUE(drop(window.view.dropZone(), {urlOf(picture), remote}));
    ASSERT_TRUE(ScriptedConverter::settle([&] { return window.model().error().has_value(); }));
    window.settle();
    EXPECT_EQ(window.view.shortError().text(),
        QStringLiteral("Some dropped files could not be read. Use Choose Files to select the complete batch."));
    // The readable a.png is not listed either: a drop is taken whole or not at all.
    EXPECT_TRUE(window.model().files().empty());
}

TEST(ConverterViewTest, ConvertIsRefusedWhileBusyOrWithoutACommonFormat)
{
    struct Row {
        const char* name;
        std::vector<FileSpec> files;
        bool enabled;
        QString label;
    };
    // The third row has files with no output format in common. The button is then disabled but not
    // busy, and its label still follows the count of 2.
    const Row rows[] = {
        {"one picture", {test::pictureSpec(QStringLiteral("a.png"))}, true, QStringLiteral("Convert File")},
        {"two pictures", {test::pictureSpec(QStringLiteral("a.png")), test::pictureSpec(QStringLiteral("b.png"))},
            true, QStringLiteral("Convert Files")},
        {"a picture and a sound",
            {test::pictureSpec(QStringLiteral("a.png")), test::audioSpec(QStringLiteral("b.wav"))}, false,
            QStringLiteral("Convert Files")},
    };
    for (const Row& row : rows) {
        Window window;
        window.converter.takeIn(row.files);
        window.settle();
        ConvertButton& button = window.view.actionRow().convertButton();
        EXPECT_EQ(button.isEnabled(), row.enabled) << row.name;
        EXPECT_EQ(button.text(), row.label) << row.name;
        EXPECT_FALSE(button.isBusy()) << row.name;
    }
    Window window;
    window.converter.takeIn({test::pictureSpec(QStringLiteral("a.png"))});
    // Closed only after the first batch is in. The second intake then hangs with a.png still
    // listed, which keeps the action row and its buttons on show.
    window.converter.script().identifyGate.close();
    window.model().addFiles({window.converter.add(test::pictureSpec(QStringLiteral("b.png")))});
    window.settle();
    ConvertButton& button = window.view.actionRow().convertButton();
    EXPECT_FALSE(button.isEnabled());
    EXPECT_TRUE(button.isBusy());
    // isHidden() reads the widget's own flag, so it tells the cases apart also in a window that
    // has not been shown, where isVisible() is false for every widget.
    EXPECT_FALSE(window.view.actionRow().cancelButton().isHidden());
    EXPECT_TRUE(window.view.actionRow().cancelButton().isEnabled());
    // Everything else that would change the batch waits too.
    EXPECT_FALSE(window.view.filesCard().clearButton().isEnabled());
    EXPECT_FALSE(window.view.outputFolderRow().isEnabled());
    EXPECT_FALSE(window.view.dropZone().clickEnabled());
    // Cancelling ends the held intake with the gate still closed, and the controls that waited
    // must come back.
    window.view.actionRow().cancelButton().click();
    ASSERT_TRUE(ScriptedConverter::settle([&] { return !window.model().busy(); }));
    window.settle();
    EXPECT_TRUE(window.view.filesCard().clearButton().isEnabled());
    EXPECT_TRUE(window.view.outputFolderRow().isEnabled());
    EXPECT_TRUE(window.view.actionRow().cancelButton().isHidden());
}

TEST(ConverterViewTest, CtrlReturnConvertsOnlyWhenConvertIsEnabled)
{
    // A picture and a sound have no common format, so Convert starts out disabled and the shortcut
    // must do nothing.
    Window window;
    window.converter.takeIn({test::pictureSpec(QStringLiteral("a.png")), test::audioSpec(QStringLiteral("b.wav"))});
    window.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.view));
    window.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.view));
    // Sent to whichever widget has the focus, as a real key press would be; this needs the active
    // window asserted above.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
    // The condition cannot become true, so this waits out the 300 ms and gives a wrongly started
    // conversion time to show.
    ScriptedConverter::settle([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(window.model().busy());
    EXPECT_TRUE(window.model().results().empty());

    // Also from inside a text field, where plain Return does nothing.
    window.converter.takeIn({test::pdfSpec(QStringLiteral("c.pdf"))});
    window.settle();
    // Without this, a shortcut that did nothing below could be blamed on a disabled button.
    ASSERT_TRUE(window.view.actionRow().convertButton().isEnabled());
    QLineEdit& field = window.view.optionsCard().pagesField();
    field.setFocus();
    QTest::keyClick(&field, Qt::Key_Return);
    ScriptedConverter::settle([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(window.model().busy());
    QTest::keyClick(&field, Qt::Key_Return, Qt::ControlModifier);
    // Both conditions are needed: before the conversion has begun the model is not busy either,
    // but it has no results.
    ASSERT_TRUE(ScriptedConverter::settle([&] { return !window.model().results().empty() && !window.model().busy(); }))
        << window.model().status().toStdString() << " / " << window.model().error().value_or(QString()).toStdString();
    ASSERT_EQ(window.model().results().size(), 1u);
    // No format and no folder were chosen, so the PDF becomes c.jpg in the folder of its source.
    EXPECT_EQ(window.model().results()[0].path(), window.converter.folder() + QStringLiteral("/c.jpg"));
    EXPECT_TRUE(QFile::exists(window.model().results()[0].path()));
}

TEST(ConverterViewTest, TheEstimateLineReadsPreparedSavedAndPreparedAgainAfterAnOptionChange)
{
    Window window;
    window.converter.takeIn({test::pictureSpec(QStringLiteral("a.png")), test::pictureSpec(QStringLiteral("b.png"))});
    // The second status line is the estimate, so it has to be there before the lines are compared.
    ASSERT_TRUE(window.converter.settleEstimate());
    window.settle();
    const QString status = window.model().status();
    // The first line is the model's own status, read just above, so that this test depends only on
    // the wording of the estimate.
    EXPECT_EQ(window.view.actionRow().statusLines(),
        (QStringList{status, QString::fromUtf8("2 output files \u00B7 3 KB prepared")}));
    EXPECT_TRUE(window.view.actionRow().showInFolderButton().isHidden());

    window.view.actionRow().convertButton().click();
    ASSERT_TRUE(ScriptedConverter::settle([&] { return !window.model().busy() && !window.model().results().empty(); }));
    window.settle();
    EXPECT_EQ(window.view.actionRow().statusLines().value(1), QString::fromUtf8("2 output files \u00B7 3 KB saved"));
    EXPECT_FALSE(window.view.actionRow().showInFolderButton().isHidden());
    window.view.actionRow().showInFolderButton().click();
    ASSERT_EQ(window.converter.viewer().revealed.size(), 1u);
    // One click gives one call that carries all results, not one call for each file.
    EXPECT_EQ(window.converter.viewer().revealed[0], window.model().results());

    // The outputs stay listed, but the size now belongs to outputs made for other settings.
    window.view.optionsCard().qualitySlider().triggerAction(QAbstractSlider::SliderSingleStepSub);
    ASSERT_TRUE(window.converter.settleEstimate());
    window.settle();
    EXPECT_EQ(window.view.actionRow().statusLines().value(1), QString::fromUtf8("2 output files \u00B7 3 KB prepared"));
}

TEST(ConverterViewTest, AMediaEstimateIsEstimatedWithItsNoteUntilSaved)
{
    Window window;
    window.converter.takeIn({test::audioSpec(QStringLiteral("a.wav"))});
    ASSERT_TRUE(window.converter.settleEstimate());
    window.settle();
    const QString note = QStringLiteral(
        "Estimate varies with the content. The full file is converted only when you click Convert.");
    // mid(1) leaves out the model's status line. A media batch is "estimated" where pictures are
    // "prepared", and has the note as a further line.
    EXPECT_EQ(window.view.actionRow().statusLines().mid(1),
        (QStringList{QString::fromUtf8("1 output file \u00B7 1.5 MB estimated"), note}));

    window.converter.script().mediaGate.close();
    window.model().convert();
    ASSERT_TRUE(ScriptedConverter::settle([&] { return window.model().progress() == 0.5; }));
    window.settle();
    // 0.5 has an exact binary form, so the comparison needs no tolerance.
    EXPECT_EQ(window.view.progressBar().fraction(), 0.5);
    EXPECT_EQ(window.view.progressBar().accessibleName(), QStringLiteral("Conversion progress"));
    EXPECT_EQ(window.view.progressCaption().text(),
        QString::fromUtf8("50% \u00B7 Keep the source drive connected until conversion finishes."));
    EXPECT_FALSE(window.view.actionRow().cancelButton().isHidden());
    // isEnabledTo() looks at the widget and its ancestors below the view, so a disabled card
    // around the picker counts as well as a disabled picker.
    EXPECT_FALSE(window.view.optionsCard().formatPicker().isEnabledTo(&window.view));
    EXPECT_FALSE(window.view.outputFolderRow().chooseFolderButton().isEnabledTo(&window.view));
    window.converter.script().mediaGate.open();
    ASSERT_TRUE(ScriptedConverter::settle([&] { return !window.model().busy(); }));
    window.settle();
    ASSERT_FALSE(window.model().results().empty());
    const QStringList lines = window.view.actionRow().statusLines();
    // Asserted because the next check reads lines[1], which must exist.
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" saved"))) << lines[1].toStdString();
    // The note speaks of an estimate and has to go once the size is that of saved files.
    EXPECT_FALSE(lines.contains(note));
    EXPECT_FALSE(window.view.shownParts().contains(QStringLiteral("progressBar")));
}

TEST(ConverterViewTest, SizesAndRatesFollowTheUsersLocaleButPickerRowsDoNot)
{
    // Put back for the tests that follow, also when an assertion below ends this one early.
    // The C library's numbers too: a printf("%g") would write "44,1" under it.
    struct DefaultLocale {
        DefaultLocale()
        {
            // Sets Qt's default locale, which QLocale() uses from here on; the next line does the
            // same for the C library's numbers, which Qt's default does not touch.
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
            std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        }
        ~DefaultLocale()
        {
            QLocale::setDefault(previous);
            std::setlocale(LC_NUMERIC, numbers.c_str());
        }
        // Members are initialized before the constructor's body, so both still hold the settings
        // found before the German ones. A default QLocale takes the default of that moment.
        QLocale previous;
        // With nullptr setlocale only asks. The answer is copied into a string because a later
        // setlocale call may overwrite the buffer it points to.
        std::string numbers = std::setlocale(LC_NUMERIC, nullptr);
    } german;
    // Made after german and so destroyed before it: the window lives wholly under the German
    // settings.
    Window window;
    window.converter.takeIn({test::audioSpec(QStringLiteral("a.wav"))});
    ASSERT_TRUE(window.converter.settleEstimate());
    window.settle();
    const std::vector<FileRow*> rows = window.view.filesCard().rows();
    ASSERT_EQ(rows.size(), 1u);
    // German swaps the two separators: 15,9 MB has a decimal comma, and 44.100 Hz a dot between
    // the thousands.
    EXPECT_EQ(rows[0]->shownTexts(),
        (QStringList{"a.wav", QString::fromUtf8("WAV audio \u00B7 15,9 MB"),
            QString::fromUtf8("44.100 Hz \u00B7 2 channels")}));
    EXPECT_EQ(window.view.actionRow().statusLines().value(1),
        QString::fromUtf8("1 output file \u00B7 1,5 MB estimated"));
    window.model().setFormat(OutputFormat::mp3);
    window.settle();
    // The picker's title keeps its decimal point under the same locale; "44,1 kHz" would fail
    // here.
    EXPECT_TRUE(window.view.optionsCard().mediaControls().sampleRatePicker().picker().titles().contains(
        QStringLiteral("44.1 kHz")));
}

TEST(ConverterViewTest, FileRowsShowTheirLinesAndStayTheSameWidgets)
{
    Window window;
    // Angle brackets and an ampersand in the name and the note would vanish or change if a label
    // took its text for rich text or a mnemonic.
    FileSpec note = test::pdfSpec(QStringLiteral("a <b>bold<b> & name.pdf"));
    note.note = QStringLiteral("This PDF is protected; enter its password below <i>if</i> you have it.");
    FileSpec single = test::pdfSpec(QStringLiteral("one.pdf"), 1);
    FileSpec mono = test::audioSpec(QStringLiteral("mono.wav"), 1);
    FileSpec silent = test::videoSpec(QStringLiteral("silent.mov"), false);
    window.converter.takeIn({test::pictureSpec(QStringLiteral("photo.png")), note, single, mono, silent});
    window.settle();
    const std::vector<FileRow*> rows = window.view.filesCard().rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0]->shownTexts(),
        (QStringList{"photo.png", QString::fromUtf8("PNG image \u00B7 2 KB"), QString::fromUtf8("4032 \u00D7 3024 pixels")}));
    EXPECT_EQ(rows[1]->shownTexts(), (QStringList{"a <b>bold<b> & name.pdf", QString::fromUtf8("PDF \u00B7 2 KB"),
                                         "12 pages / frames", *note.note}));
    // A single page gets no page line, so this row has two texts where the 12-page PDF above has
    // four, its note included.
    EXPECT_EQ(rows[2]->shownTexts(), (QStringList{"one.pdf", QString::fromUtf8("PDF \u00B7 2 KB")}));
    // One channel takes the singular, and value(2) gives an empty string instead of failing hard
    // if the line is missing.
    EXPECT_EQ(rows[3]->shownTexts().value(2), QString::fromUtf8("44,100 Hz \u00B7 1 channel"));
    EXPECT_EQ(rows[4]->shownTexts().size(), 2);
    // Every text of the window is plain, so the name above reads exactly as it is.
    for (const QLabel* label : window.view.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }

    // A progress report or any other announcement keeps the rows and the list's scroll position.
    window.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.view));
    QScrollBar* scroll = window.view.filesCard().list().verticalScrollBar();
    // The five rows must overflow the list, or the position would be 0 before and after and the
    // check would prove nothing.
    ASSERT_GT(scroll->maximum(), 0);
    scroll->setValue(scroll->maximum());
    const int position = scroll->value();
    window.model().setPages(QStringLiteral("1"));
    window.model().setQuality(0.5);
    window.settle();
    // The vectors hold pointers, so they are equal only if the very same widgets are still there
    // in the same order.
    EXPECT_EQ(window.view.filesCard().rows(), rows);
    EXPECT_EQ(scroll->value(), position);
    EXPECT_GE(window.view.filesCard().list().height(), FilesCard::leastListHeight);
    EXPECT_LE(window.view.filesCard().list().height(), FilesCard::mostListHeight);

    // Clearing goes back to the parts of an empty window, not merely to an empty list.
    window.view.filesCard().clearButton().click();
    window.settle();
    EXPECT_TRUE(window.view.filesCard().rows().empty());
    EXPECT_EQ(window.view.shownParts(), idleParts);
}

namespace {

// Reads the names as the card shows them, top to bottom, for comparison with namesOf() on the
// batch. A row without texts gives an empty name.
QStringList rowNames(const FilesCard& card)
{
    QStringList names;
    for (const FileRow* row : card.rows())
        names.append(row->shownTexts().value(0));
    return names;
}

// Registers count pictures and returns them in order. The number is padded to three digits, so the
// pattern "first %1.png" with i = 7 gives "first 007.png".
std::vector<FileUrl> writeBatch(ScriptedConverter& converter, const QString& pattern, int count)
{
    std::vector<FileUrl> urls;
    for (int i = 0; i < count; ++i)
        urls.push_back(converter.add(test::pictureSpec(pattern.arg(i, 3, 10, QLatin1Char('0')))));
    return urls;
}

// The names a card should show for these files, in the same order.
QStringList namesOf(const std::vector<FileUrl>& urls)
{
    QStringList names;
    for (const FileUrl& url : urls)
        names.append(url.lastPathComponent());
    return names;
}

// Lets the model take a batch in without turning the window's event loop, then delivers the window's queued
// update alone: the files card has made its first rows and waits for the next turns to make the others.
void listWithoutTurning(Window& window, const std::vector<FileUrl>& urls)
{
    window.model().addFiles(urls);
    // The size alone is not enough: when a second batch of 100 follows a first of 100 it matches
    // from the start, and only busy() shows that the new one is not in yet.
    ASSERT_TRUE(MainThread::runUntil(
        [&] { return window.model().files().size() == urls.size() && !window.model().busy(); },
        std::chrono::seconds(20)));
    // Delivers posted events but fires no timers, unlike a full turn of the event loop.
    QCoreApplication::sendPostedEvents();
}

} // namespace

TEST(ConverterViewTest, ALargeBatchGetsEveryRowInOrderAndALaterBatchReplacesRowsStillBeingMade)
{
    Window window;
    FilesCard& card = window.view.filesCard();
    // Done means both that the card has no rows left to make and that the model is idle, as an
    // intake still running could bring new rows.
    const auto rowsMade = [&] {
        return ScriptedConverter::settle([&] { return !card.rowsWaiting() && !window.model().busy(); });
    };

    const std::vector<FileUrl> first = writeBatch(window.converter, QStringLiteral("first %1.png"), 100);
    listWithoutTurning(window, first);
    ASSERT_EQ(window.model().files().size(), 100u);
    const std::vector<FileRow*> early = card.rows();
    ASSERT_FALSE(early.empty());
    // If all 100 rows were made at once, the checks on the waiting state would have nothing to
    // test.
    ASSERT_LT(early.size(), 100u);
    EXPECT_TRUE(card.rowsWaiting());
    // The rows made so far have to be the start of the batch: with 20 of them, "first 000.png" to
    // "first 019.png".
    EXPECT_EQ(rowNames(card), namesOf(first).mid(0, static_cast<qsizetype>(early.size())));

    ASSERT_TRUE(rowsMade());
    EXPECT_EQ(card.rows().size(), 100u);
    EXPECT_EQ(rowNames(card), namesOf(first));
    // The rows made first are the same widgets at the top of the whole list.
    EXPECT_TRUE(std::equal(early.begin(), early.end(), card.rows().begin()));

    // A third batch arrives while the second's rows are still being made.
    const std::vector<FileUrl> second = writeBatch(window.converter, QStringLiteral("second %1.png"), 100);
    listWithoutTurning(window, second);
    // The second batch must still be incomplete here, or the third would not interrupt anything.
    ASSERT_TRUE(card.rowsWaiting());
    const std::vector<FileUrl> third = writeBatch(window.converter, QStringLiteral("third %1.png"), 30);
    listWithoutTurning(window, third);
    ASSERT_TRUE(rowsMade());
    EXPECT_EQ(rowNames(card), namesOf(third));
    // findChildren also finds rows the card no longer lists but still owns, so 30 shows that the
    // rows of the second batch are gone and not just left out of rows().
    EXPECT_EQ(window.view.filesCard().findChildren<FileRow*>().size(), 30);

    // Showing the model at once makes every waiting row in the same call.
    listWithoutTurning(window, first);
    // Makes sure that refreshNow() has rows left to make; otherwise the check after it would pass
    // without any work done.
    ASSERT_TRUE(card.rowsWaiting());
    window.view.refreshNow();
    EXPECT_FALSE(card.rowsWaiting());
    EXPECT_EQ(rowNames(card), namesOf(first));
}

TEST(ConverterViewTest, TheOutputFolderRowShowsWhereOutputsGoAndGoesBack)
{
    Window window;
    // Markup characters in the folder's name show whether the label and the tool tip treat it as
    // plain text.
    const QString chosen = window.converter.folder() + QStringLiteral("/Out <b>& put");
    ASSERT_TRUE(QDir().mkpath(chosen));
    // Queued beforehand: the scripted chooser takes its answer from here when the button is
    // clicked.
    window.converter.chooser().answers.push_back(std::vector<FileUrl>{FileUrl::fromPath(chosen)});
    window.converter.takeIn({test::pictureSpec(QStringLiteral("a.png"))});
    OutputFolderRow& row = window.view.outputFolderRow();
    QStringList rowTexts;
    for (const QLabel* label : row.findChildren<QLabel*>())
        rowTexts.append(label->text());
    EXPECT_TRUE(rowTexts.contains(QStringLiteral("Save converted files"))) << rowTexts.join(u'|').toStdString();
    EXPECT_EQ(row.destination().text(), QStringLiteral("Beside each original file"));
    EXPECT_EQ(row.destination().toolTip(), plainToolTip(QStringLiteral("Each output is saved in the same folder as its original.")));
    EXPECT_TRUE(row.useOriginalFoldersButton().isHidden());
    EXPECT_EQ(row.chooseFolderButton().text(), QString::fromUtf8("Choose Folder\u2026"));

    // Taken before the first change, so that the last check covers choosing a folder as well as
    // going back.
    const std::int64_t requests = window.view.estimateObserver().requestCount();
    row.chooseFolderButton().click();
    window.settle();
    ASSERT_EQ(window.converter.chooser().requests.size(), 1u);
    EXPECT_EQ(window.converter.chooser().requests[0].title, QStringLiteral("Save Converted Files In"));
    // The label shows the folder's last component, while the tool tip gives the whole path.
    EXPECT_EQ(row.destination().text(), QStringLiteral("Out <b>& put"));
    EXPECT_EQ(row.destination().toolTip(), plainToolTip(chosen));
    // Qt shows a tool tip that looks like markup as rich text, so the special characters have to
    // be escaped in it, unlike in the label.
    EXPECT_TRUE(row.destination().toolTip().contains(QStringLiteral("Out &lt;b&gt;&amp; put")));
    EXPECT_FALSE(row.useOriginalFoldersButton().isHidden());
    row.useOriginalFoldersButton().click();
    window.settle();
    // Going back clears the model's folder altogether, so each output again follows its own
    // source.
    EXPECT_FALSE(window.model().customFolder().has_value());
    EXPECT_EQ(row.destination().text(), QStringLiteral("Beside each original file"));
    EXPECT_TRUE(row.useOriginalFoldersButton().isHidden());
    // Neither way of changing the folder asks for an estimate.
    EXPECT_EQ(window.view.estimateObserver().requestCount(), requests);
}

TEST(ConverterViewTest, EstimatesAreAskedOncePerChangedOptionAfterTheUpdate)
{
    Window window;
    ConverterModel& model = window.model();
    // The values present when the window is made are no change.
    EXPECT_EQ(window.view.estimateObserver().requestCount(), 0);
    window.converter.takeIn({test::pdfSpec(QStringLiteral("a.pdf"))});
    window.settle();
    const auto count = [&] { return window.view.estimateObserver().requestCount(); };
    // Taken after the intake has settled, as the requests it may cause are no part of the rows
    // below.
    std::int64_t before = count();

    struct Row {
        const char* name;
        std::function<void(ConverterModel&)> change;
        std::int64_t requests;
    };
    // All rows run on one model, so their order matters. The repeated format relies on the row
    // before it, and "there and back" starts from the 72 set in "three at once": 72, 144, 72
    // leaves the value last seen, so nothing is asked. Three different options changed before one
    // update count as 3 requests, one for each option.
    const Row rows[] = {
        {"format", [](ConverterModel& m) { m.setFormat(OutputFormat::png); }, 1},
        {"the same format again", [](ConverterModel& m) { m.setFormat(OutputFormat::png); }, 0},
        {"quality", [](ConverterModel& m) { m.setQuality(0.5); }, 1},
        {"resolution", [](ConverterModel& m) { m.setDpi(300); }, 1},
        {"pages", [](ConverterModel& m) { m.setPages(QStringLiteral("2")); }, 1},
        {"Word mode", [](ConverterModel& m) { m.setWordMode(PDFWordMode::editable); }, 1},
        {"recognition", [](ConverterModel& m) { m.setRecognizeText(true); }, 1},
        {"password", [](ConverterModel& m) { m.setPassword(QStringLiteral("x")); }, 1},
        {"media options", [](ConverterModel& m) {
             MediaOptions o = m.mediaOptions();
             o.videoBitRate = 2000000;
             m.setMediaOptions(o);
         }, 1},
        {"three at once", [](ConverterModel& m) {
             m.setDpi(72);
             m.setPages(QStringLiteral("3"));
             m.setPassword(QStringLiteral("y"));
         }, 3},
        {"there and back before the update", [](ConverterModel& m) {
             m.setDpi(144);
             m.setDpi(72);
         }, 0},
        {"the folder", [](ConverterModel& m) { m.setCustomFolder(FileUrl::fromPath(QStringLiteral("/tmp"))); }, 0},
        {"the folder back", [](ConverterModel& m) { m.setCustomFolder(std::nullopt); }, 0},
    };
    for (const Row& row : rows) {
        row.change(model);
        // Never from inside a setter: only the queued update looks.
        EXPECT_EQ(count(), before) << row.name;
        window.settle();
        EXPECT_EQ(count() - before, row.requests) << row.name;
        // Each row is measured from the count its predecessor left.
        before = count();
    }
}

TEST(ConverterViewTest, SecondaryTextsFollowTheSchemeAndFadeInADisabledCard)
{
    Window window;
    window.converter.takeIn({test::pdfSpec(QStringLiteral("a.pdf"))});
    window.settle();
    const PlainLabel* note = nullptr;
    // The label is found by its text, as the card has other labels too; the assertion after the
    // loop catches a changed wording.
    for (const PlainLabel* label : window.view.optionsCard().findChildren<PlainLabel*>()) {
        if (label->text() == QStringLiteral("Leave blank for every page or frame. Ranges apply to each file."))
            note = label;
    }
    ASSERT_NE(note, nullptr);
    // Dark comes twice, so the colour has to change both ways; one derived only once would fail at
    // the second scheme.
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
        window.view.setPalette(palette(scheme));
        window.settle();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Disabled}) {
            // The note has the scheme's text colour at 0.6 opacity in both groups. Because the
            // disabled colour is derived from the disabled text, the note fades along with its
            // card.
            EXPECT_EQ(note->palette().color(group, QPalette::WindowText),
                withOpacity(palette(scheme).color(group, QPalette::WindowText), 0.6))
                << static_cast<int>(scheme) << " " << group;
        }
    }
}

TEST(ConverterViewTest, MakingAndShowingTheWindowWritesNoOption)
{
    struct Row {
        const char* name;
        std::vector<FileSpec> files;
    };
    const Row rows[] = {
        {"a PDF", {test::pdfSpec(QStringLiteral("a.pdf"))}},
        {"a video", {test::videoSpec(QStringLiteral("a.mov"))}},
        {"a sound", {test::audioSpec(QStringLiteral("a.wav"))}},
    };
    for (const Row& row : rows) {
        // Uses the bare converter, since a Window would bring a view of its own before the spies
        // are in place.
        ScriptedConverter converter;
        ConverterModel& model = converter.model();
        converter.takeIn(row.files);
        // The estimate is finished before the spies are made, so that nothing still running can be
        // mistaken for a write by the view.
        ScriptedConverter::settle([&] { return !model.estimating() && model.estimate().has_value(); });
        // Held by pointer because a QSignalSpy is a QObject and cannot be copied into the vector.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        // The braced list needs one common type, so a signal with other parameters could not join
        // it and would need a spy made separately.
        for (const auto signal : {&ConverterModel::formatChanged, &ConverterModel::qualityChanged,
                 &ConverterModel::dpiChanged, &ConverterModel::pagesChanged, &ConverterModel::wordModeChanged,
                 &ConverterModel::recognizeTextChanged, &ConverterModel::passwordChanged,
                 &ConverterModel::mediaOptionsChanged, &ConverterModel::customFolderChanged})
            spies.push_back(std::make_unique<QSignalSpy>(&model, signal));
        // Made after the spies, so that a widget writing its starting value back to the model from
        // the constructor is counted too.
        ConverterView view(model);
        view.resize(980, 760);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view)) << row.name;
        ScriptedConverter::settle([] { return true; });
        for (const auto& spy : spies)
            EXPECT_EQ(spy->count(), 0) << row.name << " " << spy->signal().toStdString();
        // The options already set when the view is made are its starting point, not a change, so
        // no estimate is asked for them.
        EXPECT_EQ(view.estimateObserver().requestCount(), 0) << row.name;
    }
}

// The window opens at 980 × 760 with its menu bar inside; a long list gives up height first, so that the
// action row with Convert is in view without scrolling, and takes its full height back in a taller window.
TEST(ConverterViewTest, ALongListShrinksSoThatConvertStaysInView)
{
    Window window;
    std::vector<FileSpec> files;
    // Twelve rows with a note each need more height than the list can have, which forces the view
    // to choose who gives way.
    for (int i = 0; i < 12; ++i) {
        FileSpec spec = test::pictureSpec(QStringLiteral("photo %1.png").arg(i));
        spec.note = QStringLiteral("Image exports use 8-bit sRGB. JPEG and BMP flatten transparency onto white.");
        files.push_back(spec);
    }
    window.converter.takeIn(files);
    window.settle();
    window.view.resize(980, 740);
    window.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.view));

    const QWidget& actionRow = window.view.actionRow();
    // The lower edge of the action row in viewport coordinates; at most the viewport's height
    // means that the row is wholly in view.
    const auto actionBottom = [&] {
        return actionRow.mapTo(window.view.viewport(), QPoint(0, actionRow.height())).y();
    };
    // Layouts run over several turns of the event loop; the list is fitted after each of them.
    ScriptedConverter::settle([&] { return actionBottom() <= window.view.viewport()->height(); },
        std::chrono::milliseconds(3000));
    EXPECT_LE(actionBottom(), window.view.viewport()->height())
        << "list " << window.view.filesCard().list().height();
    // The row must be in view because the list shrank, not because the view was scrolled down to
    // it.
    EXPECT_EQ(window.view.verticalScrollBar()->value(), 0);
    // Strictly less than the most, which proves that the list gave up height; the next check keeps
    // it from shrinking below its least.
    EXPECT_LT(window.view.filesCard().list().height(), FilesCard::mostListHeight);
    EXPECT_GE(window.view.filesCard().list().height(), FilesCard::leastListHeight);

    // The list must grow again and not stay at the height it was once squeezed to.
    window.view.resize(980, 1200);
    ScriptedConverter::settle(
        [&] { return window.view.filesCard().list().height() == FilesCard::mostListHeight; },
        std::chrono::milliseconds(3000));
    EXPECT_EQ(window.view.filesCard().list().height(), FilesCard::mostListHeight);
}

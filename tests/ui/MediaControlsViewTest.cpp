/*
 * Checks which media controls appear for a format and a set of files, which rows their pickers
 * offer, and how they exchange values with the model. Each case builds its own window with a
 * scripted converter, takes files in, sets the format on the ConverterModel, lets things settle
 * and then reads the MediaControlsView inside the options card. The other direction is tested by
 * emitting a picker's activated signal or clicking a check box and reading the model's
 * MediaOptions. Values flow both ways, so several tests count mediaOptionsChanged to prove that
 * filling a control from the model does not write back to it.
 */
#include "ui/MediaControlsView.h"

#include "ConverterWindow.h"
#include "ScriptedConverter.h"
#include "ui/ChoicePicker.h"
#include "ui/ColorScheme.h"
#include "ui/ConverterView.h"
#include "ui/LabelledPicker.h"
#include "ui/OptionsCard.h"

#include <QCheckBox>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace sorvane;
using test::FileSpec;

namespace {

using Window = test::ConverterWindow;

// These texts are compared with shownItems() as whole lists, so a changed wording, a missing item
// and a changed order all fail the test.
const QString videoEncoding = QStringLiteral("Video encoding");
const QString resolution = QStringLiteral("Resolution");
// Takes the place of the target bit rate picker and its note when the codec is ProRes.
const QString proResText = QStringLiteral(
    "ProRes keeps high editing quality; file size is determined by the picture dimensions and content.");
const QString videoBitRate = QStringLiteral("Video target bit rate");
const QString videoBitRateText = QStringLiteral("Target average. Actual bit rate and size vary with the content.");
const QString includeAudio = QStringLiteral("Include audio");
// This is the bit rate of the sound inside a video. The "Audio bit rate" below belongs to the
// audio formats, and the two never appear in the same list.
const QString videoAudioBitRate = QStringLiteral("Audio target bit rate");
const QString videoAudioText = QStringLiteral("Video audio uses 48 kHz mono/stereo. Extra tracks are not included.");
// Expected when a video is turned into an audio format; the same MP3 format made from a sound file
// does not show it.
const QString exportAudio = QStringLiteral("Export the full audio track");
const QString audioBitRate = QStringLiteral("Audio bit rate");
// Expected for MP3 alone: AAC and M4A have a bit rate picker but not this toggle.
const QString variableBitRate = QString::fromUtf8("Variable bit rate \u00B7 target average");
const QString sampleRate = QStringLiteral("Sample rate");
const QString channels = QStringLiteral("Channels");
// Expected for FLAC, Apple Lossless, WAV and AIFF, which in turn show no audio bit rate.
const QString bitDepth = QStringLiteral("Bit depth");
// Closes the list in every row of the table, whatever the format.
const QString fullDuration = QString::fromUtf8("Full duration \u00B7 originals stay unchanged");

} // namespace

TEST(MediaControlsViewTest, ShowsTheControlsOfTheFormatInTheirOrder)
{
    struct Row {
        const char* name;
        std::vector<FileSpec> files;
        OutputFormat format;
        // Adjusts the options after the format has been set, for cases that depend on more than
        // the files and the format, such as the ProRes codec or sound switched off.
        std::function<void(MediaOptions&)> change;
        QStringList items;
    };
    const auto none = [](MediaOptions&) {};
    // Neighbouring rows differ in one input, which shows what each item depends on. A silent video
    // loses the include-audio toggle and everything below it about sound, while a video whose
    // sound is switched off keeps the toggle, since the user needs it to switch the sound on
    // again.
    const Row rows[] = {
        {"MP4 of a video with sound", {test::videoSpec(QStringLiteral("a.mov"))}, OutputFormat::mp4, none,
            {videoEncoding, resolution, videoBitRate, videoBitRateText, includeAudio, videoAudioBitRate,
                videoAudioText, fullDuration}},
        {"MOV in ProRes", {test::videoSpec(QStringLiteral("a.mov"))}, OutputFormat::mov,
            [](MediaOptions& o) { o.videoCodec = MediaVideoCodec::proRes; },
            {videoEncoding, resolution, proResText, includeAudio, videoAudioBitRate, videoAudioText, fullDuration}},
        {"MP4 of a silent video", {test::videoSpec(QStringLiteral("a.mov"), false)}, OutputFormat::mp4, none,
            {videoEncoding, resolution, videoBitRate, videoBitRateText, fullDuration}},
        {"MP4 with the sound switched off", {test::videoSpec(QStringLiteral("a.mov"))}, OutputFormat::mp4,
            [](MediaOptions& o) { o.includeAudio = false; },
            {videoEncoding, resolution, videoBitRate, videoBitRateText, includeAudio, fullDuration}},
        {"MP3 of a video", {test::videoSpec(QStringLiteral("a.mov"))}, OutputFormat::mp3, none,
            {exportAudio, audioBitRate, variableBitRate, sampleRate, channels, fullDuration}},
        {"MP3 of a sound", {test::audioSpec(QStringLiteral("a.wav"))}, OutputFormat::mp3, none,
            {audioBitRate, variableBitRate, sampleRate, channels, fullDuration}},
        {"AAC", {test::audioSpec(QStringLiteral("a.wav"))}, OutputFormat::aac, none,
            {audioBitRate, sampleRate, channels, fullDuration}},
        {"M4A", {test::audioSpec(QStringLiteral("a.wav"))}, OutputFormat::m4a, none,
            {audioBitRate, sampleRate, channels, fullDuration}},
        {"FLAC", {test::audioSpec(QStringLiteral("a.wav"))}, OutputFormat::flac, none,
            {sampleRate, channels, bitDepth, fullDuration}},
        {"Apple Lossless", {test::audioSpec(QStringLiteral("a.wav"))}, OutputFormat::alac, none,
            {sampleRate, channels, bitDepth, fullDuration}},
        {"WAV", {test::audioSpec(QStringLiteral("a.wav"))}, OutputFormat::wav, none,
            {sampleRate, channels, bitDepth, fullDuration}},
        {"AIFF", {test::audioSpec(QStringLiteral("a.wav"))}, OutputFormat::aiff, none,
            {sampleRate, channels, bitDepth, fullDuration}},
    };
    for (const Row& row : rows) {
        // A new window per row keeps the options changed for one row, such as the ProRes codec,
        // out of the next.
        Window window;
        ConverterModel& model = window.converter.model();
        window.converter.takeIn(row.files);
        // The format comes after the files because a new batch can replace a format that its files
        // do not share.
        model.setFormat(row.format);
        // The options are copied, changed and written back whole, so the fields the row does not
        // touch keep the values the model holds for this format.
        MediaOptions options = model.mediaOptions();
        row.change(options);
        model.setMediaOptions(options);
        // The visible items are read only after settling, so that the view has followed the
        // model's changes.
        test::ScriptedConverter::settle([] { return true; });
        const MediaControlsView& controls = window.view.optionsCard().mediaControls();
        EXPECT_FALSE(controls.isHidden()) << row.name;
        EXPECT_EQ(controls.shownItems(), row.items) << row.name;
        EXPECT_EQ(controls.font().pixelSize(), 12) << row.name;
        EXPECT_EQ(controls.layout()->contentsMargins().top(), 4) << row.name;
    }
}

TEST(MediaControlsViewTest, ThePickersOfferTheirRowsWithTheirTitles)
{
    struct Row {
        const char* name;
        FileSpec file;
        OutputFormat format;
        // Holds a pointer to a member function; std::function calls it on the view passed as the
        // argument. The picker therefore has to be looked up anew in each row's window.
        std::function<const LabelledPicker&(const MediaControlsView&)> picker;
        QStringList titles;
    };
    const QString keepRate = QStringLiteral("Keep source rate");
    // The lists depend on the format: MP3 sample rates stop at 48 kHz while WAV goes on to 192
    // kHz, and FLAC has no 32-bit row while AIFF does. The "keep" rows come first, so the fixed
    // values start at index 1 in those pickers.
    const Row rows[] = {
        {"video target bit rate", test::videoSpec(QStringLiteral("a.mov")), OutputFormat::mp4,
            &MediaControlsView::videoBitRatePicker,
            {"0.5 Mbps", "1 Mbps", "2 Mbps", "4 Mbps", "8 Mbps", "12 Mbps", "20 Mbps", "40 Mbps", "80 Mbps"}},
        {"audio inside video", test::videoSpec(QStringLiteral("a.mov")), OutputFormat::mp4,
            &MediaControlsView::videoAudioBitRatePicker,
            {"64 kbps", "96 kbps", "128 kbps", "160 kbps", "192 kbps", "256 kbps", "320 kbps"}},
        {"video resolution", test::videoSpec(QStringLiteral("a.mov")), OutputFormat::mp4,
            &MediaControlsView::videoResolutionPicker,
            {"Original dimensions", "Up to 720p", "Up to 1080p", "Up to 4K"}},
        {"sample rates of MP3", test::audioSpec(QStringLiteral("a.wav")), OutputFormat::mp3,
            &MediaControlsView::sampleRatePicker,
            {keepRate, "8 kHz", "11.025 kHz", "12 kHz", "16 kHz", "22.05 kHz", "24 kHz", "32 kHz", "44.1 kHz",
                "48 kHz"}},
        {"sample rates of WAV", test::audioSpec(QStringLiteral("a.wav")), OutputFormat::wav,
            &MediaControlsView::sampleRatePicker,
            {keepRate, "8 kHz", "11.025 kHz", "12 kHz", "16 kHz", "22.05 kHz", "24 kHz", "32 kHz", "44.1 kHz",
                "48 kHz", "64 kHz", "88.2 kHz", "96 kHz", "176.4 kHz", "192 kHz"}},
        {"channels", test::audioSpec(QStringLiteral("a.wav")), OutputFormat::aac, &MediaControlsView::channelsPicker,
            {"Keep source channels", "Mono", "Stereo"}},
        {"bit depths of FLAC", test::audioSpec(QStringLiteral("a.wav")), OutputFormat::flac,
            &MediaControlsView::bitDepthPicker, {"16-bit", "24-bit"}},
        {"bit depths of AIFF", test::audioSpec(QStringLiteral("a.wav")), OutputFormat::aiff,
            &MediaControlsView::bitDepthPicker, {"16-bit", "24-bit", "32-bit"}},
    };
    for (const Row& row : rows) {
        Window window;
        window.converter.takeIn({row.file});
        window.converter.model().setFormat(row.format);
        test::ScriptedConverter::settle([] { return true; });
        const LabelledPicker& picker = row.picker(window.view.optionsCard().mediaControls());
        EXPECT_EQ(picker.picker().titles(), row.titles) << row.name;
        // The visible title is also the picker's accessible name, so screen readers announce the
        // same text.
        EXPECT_EQ(picker.picker().accessibleName(), picker.title()) << row.name;
    }
}

TEST(MediaControlsViewTest, TheCodecAndBitRatePickersFollowTheModelsLists)
{
    Window window;
    ConverterModel& model = window.converter.model();
    window.converter.takeIn({test::videoSpec(QStringLiteral("a.mov"))});
    model.setFormat(OutputFormat::webm);
    test::ScriptedConverter::settle([] { return true; });
    const MediaControlsView& controls = window.view.optionsCard().mediaControls();
    QStringList codecs;
    // The expected titles are built from the model's own list in the model's order, so this test
    // checks that the picker follows it and not which codecs it holds.
    for (const MediaVideoCodec codec : model.commonVideoCodecs())
        codecs.append(title(codec));
    // Two empty lists would compare equal, so the test stops here if the model offers nothing.
    ASSERT_FALSE(codecs.isEmpty());
    EXPECT_EQ(controls.videoCodecPicker().picker().titles(), codecs);
    // A fixed fact beside the comparison above: WebM must not offer H.264, which shows that the
    // list was narrowed for the format.
    EXPECT_FALSE(codecs.contains(QString::fromUtf8("H.264 \u00B7 compatible")));

    model.setFormat(OutputFormat::mp3);
    test::ScriptedConverter::settle([] { return true; });
    QStringList rates;
    // The model counts in bits per second and the titles in thousands, so 128000 would read as
    // "128 kbps".
    for (const std::int64_t rate : model.commonAudioBitRates())
        rates.append(QString::number(rate / 1000) + QStringLiteral(" kbps"));
    ASSERT_FALSE(rates.isEmpty());
    EXPECT_EQ(controls.audioBitRatePicker().picker().titles(), rates);
    // The picker's tag is the rate in the model's unit, not the row number, so it can be compared
    // with the option directly.
    EXPECT_EQ(controls.audioBitRatePicker().picker().currentTag(), model.mediaOptions().audioBitRate);
}

TEST(MediaControlsViewTest, EachControlWritesOnlyItsOwnFieldAndOnlyWhenTheUserChangesIt)
{
    Window window;
    ConverterModel& model = window.converter.model();
    window.converter.takeIn({test::audioSpec(QStringLiteral("a.wav"))});
    model.setFormat(OutputFormat::wav);
    test::ScriptedConverter::settle([] { return true; });
    MediaControlsView& controls = window.view.optionsCard().mediaControls();
    const MediaOptions before = model.mediaOptions();
    // The spy starts after the setup, so it counts only what the format changes and the picks
    // below cause.
    QSignalSpy writes(&model, &ConverterModel::mediaOptionsChanged);
    // Going to FLAC and back refills the bit depths (FLAC has no 32-bit) and the sample rates; no fill writes,
    // and the options already suit both formats, so the model has nothing to adjust either.
    model.setFormat(OutputFormat::flac);
    test::ScriptedConverter::settle([] { return true; });
    model.setFormat(OutputFormat::wav);
    test::ScriptedConverter::settle([] { return true; });
    const qsizetype modelWrites = writes.count();
    EXPECT_EQ(modelWrites, 0);
    EXPECT_EQ(model.mediaOptions(), before);

    ChoicePicker& depth = controls.bitDepthPicker().picker();
    // Emitting activated stands for a pick by the user and carries the row number; row 2 of the
    // WAV depths is 32-bit. The model is read straight after it, without settling, so the write
    // has to happen within the signal.
    Q_EMIT depth.activated(2);
    EXPECT_EQ(writes.count(), modelWrites + 1);
    EXPECT_EQ(model.mediaOptions().audioBitDepth, 32);
    ChoicePicker& rates = controls.sampleRatePicker().picker();
    // The row is found by its text because the number of rates differs between formats. "96 kHz"
    // is in the WAV list but not in the MP3 one.
    Q_EMIT rates.activated(rates.findText(QStringLiteral("96 kHz")));
    EXPECT_EQ(model.mediaOptions().audioSampleRate, 96000);
    // The depth picked before must survive. A control that wrote back a stale copy of all the
    // options would undo it here.
    EXPECT_EQ(model.mediaOptions().audioBitDepth, 32);
    // Row 0 keeps the source channels, so row 1 is Mono and writes 1.
    Q_EMIT controls.channelsPicker().picker().activated(1);
    EXPECT_EQ(model.mediaOptions().audioChannels, 1);
    EXPECT_EQ(model.mediaOptions().audioSampleRate, 96000);
}

TEST(MediaControlsViewTest, TheTogglesWriteTheirFieldsAndHideWhatDependsOnThem)
{
    Window window;
    ConverterModel& model = window.converter.model();
    window.converter.takeIn({test::videoSpec(QStringLiteral("a.mov"))});
    model.setFormat(OutputFormat::mp4);
    test::ScriptedConverter::settle([] { return true; });
    MediaControlsView& controls = window.view.optionsCard().mediaControls();
    QCheckBox& audio = controls.includeAudioToggle();
    // A click only flips the box, so it has to start checked for the click to mean switching the
    // sound off.
    ASSERT_TRUE(audio.isChecked());
    audio.click();
    EXPECT_FALSE(model.mediaOptions().includeAudio);
    test::ScriptedConverter::settle([] { return true; });
    EXPECT_FALSE(controls.shownItems().contains(videoAudioBitRate));
    // The model switching it back on shows the check mark without writing anything.
    QSignalSpy writes(&model, &ConverterModel::mediaOptionsChanged);
    // Taking the current options and changing one field makes includeAudio the only difference the
    // view has to follow.
    MediaOptions on = model.mediaOptions();
    on.includeAudio = true;
    model.setMediaOptions(on);
    test::ScriptedConverter::settle([] { return true; });
    EXPECT_TRUE(audio.isChecked());
    EXPECT_TRUE(controls.shownItems().contains(videoAudioBitRate));
    // The one write is the call to setMediaOptions above; a second would mean that the check box
    // had written back while it was being updated.
    EXPECT_EQ(writes.count(), 1);

    model.setFormat(OutputFormat::mp3);
    test::ScriptedConverter::settle([] { return true; });
    QCheckBox& variable = controls.variableBitRateToggle();
    // MP3 starts with a constant bit rate, so the single click below turns the variable one on.
    EXPECT_FALSE(variable.isChecked());
    variable.click();
    EXPECT_TRUE(model.mediaOptions().mp3VariableBitRate);
}

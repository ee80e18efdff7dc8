/*
 * Checks how the converter model handles audio and video batches: which options it adjusts for a
 * format, which codecs and bit rates it offers, how it sums size estimates, and how a conversion
 * ends. The rule tests call a static function on hand-built files and need no model. The others
 * take files into a fixture model whose backend is scripted through m_scripted, which must be set
 * up before the files are taken in if the estimate made at that point depends on it. Conversion
 * tests start convert(), wait for the store call, answer it with a function standing for the
 * store's work, then wait until the model is no longer busy. What they check is the model's public
 * state and, for outputs, the folder on disk.
 */
#include "workflow/ConverterModel.h"

#include "ConverterModelFixture.h"
#include "platform/UniqueFd.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <limits>
#include <thread>

namespace sorvane {
namespace {

using namespace modeltest;
using coordinatortest::native;

// An output created the way the media file store creates one, recorded while its descriptor is open.
OwnedConversionOutput createOutput(const QString& path, const QByteArray& bytes)
{
    // O_EXCL makes the open fail when the name already exists, so an output can't silently reuse a
    // file left by an earlier case. The checks here are EXPECT, not ASSERT, because gtest's ASSERT
    // macros can only be used in functions returning void.
    UniqueFd descriptor(::open(native(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    EXPECT_TRUE(descriptor) << path.toStdString();
    EXPECT_EQ(::write(descriptor.get(), bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
    return OwnedConversionOutput::record(FileUrl::fromPath(path), descriptor.get());
}

class ConverterModelMediaTest : public ConverterModelFixture {
protected:
    // Two videos taken in for mp4, with the estimate the scripted backend gives (none by default).
    std::vector<DetectedFile> twoVideos()
    {
        // The returned list is the one taken in, so a test can later change an original on disk
        // through its url.
        std::vector<DetectedFile> files{video(QStringLiteral("one.mov")), video(QStringLiteral("two.mov"))};
        takeIn(files);
        return files;
    }

public:
    // Public because lambdas in a test body call it through a ConverterModelMediaTest reference. A
    // test body belongs to a derived class, and C++ refuses protected access through a reference
    // to the base.
    QString path(const QString& name) const { return folderPath() + u'/' + name; }
};

TEST(ConverterModelMediaRules, normalisesAudioOptionsForTheFormatAndTheSources)
{
    // The expected value is a whole MediaOptions, so a row also fails when a setting it doesn't
    // mention is changed.
    struct Case {
        const char* name;
        OutputFormat format;
        std::vector<MediaInfo> sources;
        MediaOptions options;
        MediaOptions expected;
    };
    // Starts from default options and applies one change, so a row names just the setting that
    // differs from the defaults.
    const auto with = [](auto change) {
        MediaOptions options;
        change(options);
        return options;
    };
    const MediaOptions defaults;
    // A default rate or channel count means keeping the source's, so the sources decide those
    // rows: with 44100 and 96000 together, the one file above MP3's 48000 limit is enough to set
    // 48000 for the batch. Bit rates go to the nearest step: 176000 is 16000 from both 160000 and
    // 192000 and takes the lower, while 180000 is 20000 from one and 12000 from the other and
    // takes the upper. The mp4 row has a source and a depth that audio formats would adjust, yet
    // nothing changes.
    const std::vector<Case> cases{
        {"MP3 keeping the rate of a 96 kHz source gets 48 kHz", OutputFormat::mp3, {audioInfo(44100), audioInfo(96000)},
            defaults, with([](MediaOptions& o) { o.audioSampleRate = 48000; })},
        {"MP3 keeping the rate of 44.1 kHz sources keeps it", OutputFormat::mp3, {audioInfo(44100), audioInfo(44100)},
            defaults, defaults},
        {"MP3 with a rate it cannot write", OutputFormat::mp3, {audioInfo()},
            with([](MediaOptions& o) { o.audioSampleRate = 96000; }), with([](MediaOptions& o) { o.audioSampleRate = 48000; })},
        {"AAC with a rate outside its list", OutputFormat::aac, {audioInfo()},
            with([](MediaOptions& o) { o.audioSampleRate = 176400; }), with([](MediaOptions& o) { o.audioSampleRate = 48000; })},
        {"MP3 keeping the channels of a 6-channel source gets stereo", OutputFormat::mp3, {audioInfo(44100, 6)}, defaults,
            with([](MediaOptions& o) { o.audioChannels = 2; })},
        {"AAC keeps the channels of a 6-channel source", OutputFormat::aac, {audioInfo(44100, 6)}, defaults, defaults},
        {"MP3 with more than two channels chosen", OutputFormat::mp3, {audioInfo()},
            with([](MediaOptions& o) { o.audioChannels = 6; }), with([](MediaOptions& o) { o.audioChannels = 2; })},
        {"FLAC at 32 bits gets 24", OutputFormat::flac, {audioInfo()}, with([](MediaOptions& o) { o.audioBitDepth = 32; }),
            with([](MediaOptions& o) { o.audioBitDepth = 24; })},
        {"ALAC at 32 bits gets 24", OutputFormat::alac, {audioInfo()}, with([](MediaOptions& o) { o.audioBitDepth = 32; }),
            with([](MediaOptions& o) { o.audioBitDepth = 24; })},
        {"WAV keeps 32 bits", OutputFormat::wav, {audioInfo()}, with([](MediaOptions& o) { o.audioBitDepth = 32; }),
            with([](MediaOptions& o) { o.audioBitDepth = 32; })},
        {"AAC halfway between two rates takes the lower", OutputFormat::aac, {audioInfo()},
            with([](MediaOptions& o) { o.audioBitRate = 176000; }), with([](MediaOptions& o) { o.audioBitRate = 160000; })},
        {"AAC nearer the upper rate takes it", OutputFormat::aac, {audioInfo()},
            with([](MediaOptions& o) { o.audioBitRate = 180000; }), with([](MediaOptions& o) { o.audioBitRate = 192000; })},
        {"AAC above every rate takes the largest", OutputFormat::aac, {audioInfo()},
            with([](MediaOptions& o) { o.audioBitRate = 900000; }), with([](MediaOptions& o) { o.audioBitRate = 512000; })},
        {"MP3 at 22.05 kHz caps the bit rate", OutputFormat::mp3, {audioInfo(22050)}, defaults,
            with([](MediaOptions& o) { o.audioBitRate = 160000; })},
        {"a video format leaves the audio settings", OutputFormat::mp4, {audioInfo(96000, 6)},
            with([](MediaOptions& o) { o.audioBitDepth = 32; }), with([](MediaOptions& o) { o.audioBitDepth = 32; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DetectedFile> files;
        // The files of one row differ only in their MediaInfo, so that alone can account for
        // different results between sources.
        for (const MediaInfo& source : c.sources)
            files.emplace_back(FileUrl::fromPath(QStringLiteral("/x.wav")), InputKind::audio, QStringLiteral("WAV audio"),
                1, 1, std::nullopt, audioFormats(), std::nullopt, source);
        const MediaOptions adjusted = ConverterModel::adjustedMediaOptions(files, c.format, c.options);
        EXPECT_EQ(adjusted, c.expected);
        // The rules find nothing more to adjust in their own result.
        EXPECT_EQ(ConverterModel::adjustedMediaOptions(files, c.format, adjusted), adjusted);
    }
}

TEST(ConverterModelMediaRules, aVideoCodecTheBatchDoesNotAllowBecomesTheFirstAllowed)
{
    const auto file = [](const MediaInfo& info) {
        return DetectedFile(FileUrl::fromPath(QStringLiteral("/v.mov")), InputKind::video, QStringLiteral("video"), 1, 1,
            std::nullopt, videoFormats(), std::nullopt, info);
    };
    // The HDR file is what rules out H.264: the last check passes the ordinary video alone and
    // H.264 stays. A codec has to suit every file of the batch.
    const std::vector<DetectedFile> batch{file(videoInfo()), file(hdrVideoInfo())};
    MediaOptions h264;
    h264.videoCodec = MediaVideoCodec::h264;
    // No encoder set is passed here, and HEVC is chosen. That differs from passing an empty set,
    // which allows no codec and so leaves the choice as it was.
    EXPECT_EQ(ConverterModel::adjustedMediaOptions(batch, OutputFormat::mov, h264).videoCodec, MediaVideoCodec::hevc);
    // Without the encoder for HEVC the next one allowed is taken.
    const QSet<QString> noHevc{QStringLiteral("libx264"), QStringLiteral("prores_ks")};
    // The set does contain libx264, so H.264 is still refused because of the batch and not for
    // want of an encoder. With HEVC gone, prores_ks makes ProRes the next choice.
    EXPECT_EQ(ConverterModel::adjustedMediaOptions(batch, OutputFormat::mov, h264, noHevc).videoCodec, MediaVideoCodec::proRes);
    // Nothing allowed at all: the codec stays.
    EXPECT_EQ(ConverterModel::adjustedMediaOptions(batch, OutputFormat::mov, h264, QSet<QString>()).videoCodec,
        MediaVideoCodec::h264);
    // An allowed codec stays.
    EXPECT_EQ(ConverterModel::adjustedMediaOptions({file(videoInfo())}, OutputFormat::mov, h264).videoCodec,
        MediaVideoCodec::h264);
}

TEST_F(ConverterModelMediaTest, thePickersOfferWhatEveryFileAndTheInstalledEncodersAllow)
{
    // Set before the files are taken in, so that no earlier listing of encoders can be used in its
    // place.
    m_scripted.listEncoders = [] {
        return QSet<QString>{QStringLiteral("libx264"), QStringLiteral("mpeg4"), QStringLiteral("libvpx-vp9"), QStringLiteral("aac")};
    };
    twoVideos();
    ConverterModel& m = model();
    m.setFormat(OutputFormat::mkv);
    EXPECT_EQ(m.commonVideoCodecs(),
        (std::vector<MediaVideoCodec>{MediaVideoCodec::h264, MediaVideoCodec::mpeg4, MediaVideoCodec::vp9}));
    // The same encoders and files now give a shorter list: MPEG-4 and VP9 were offered for mkv, so
    // it is the container that removes them for mov.
    m.setFormat(OutputFormat::mov);
    EXPECT_EQ(m.commonVideoCodecs(), (std::vector<MediaVideoCodec>{MediaVideoCodec::h264}));

    // Bit rates: AAC at 8 kHz mono allows up to 48 kb/s.
    MediaOptions options;
    // AAC allows 6144 bits per channel for each frame of 1024 samples. At 8000 Hz that is 7.8125
    // frames a second, and 7.8125 × 6144 = 48000 bits a second for one channel, which is where the
    // expected list ends.
    options.audioSampleRate = 8000;
    options.audioChannels = 1;
    m.setMediaOptions(options);
    m.setFormat(OutputFormat::m4a);
    EXPECT_EQ(m.commonAudioBitRates(), (std::vector<std::int64_t>{16000, 24000, 32000, 48000}));
}

TEST_F(ConverterModelMediaTest, encodersThatCannotBeListedOfferNoCodec)
{
    // The return type is spelled out because a lambda that only throws would deduce void. The
    // failure shows up as an empty list of codecs and isn't reported as an error of the model.
    m_scripted.listEncoders = []() -> QSet<QString> { throw ConversionError(QStringLiteral("no listing")); };
    twoVideos();
    EXPECT_TRUE(model().commonVideoCodecs().empty());
    EXPECT_FALSE(model().error().has_value());
}

TEST_F(ConverterModelMediaTest, withoutVideoEveryCodecIsOfferedAndWithoutMediaNoBitRate)
{
    // No files are taken in. An empty batch puts no limit on the video codecs, so all six come
    // back, while the bit rates come back as an empty list.
    ConverterModel& m = model();
    EXPECT_EQ(m.commonVideoCodecs().size(), 6u);
    EXPECT_TRUE(m.commonAudioBitRates().empty());
}

TEST_F(ConverterModelMediaTest, theEstimateAddsThePerFileEstimatesAtOnce)
{
    // Captured by reference, so assigning new sizes later changes what the scripted backend
    // answers at the next estimate.
    std::map<QString, std::optional<std::int64_t>> sizes;
    m_scripted.estimatedSize = [&sizes](const DetectedFile& file, OutputFormat, const MediaOptions&) {
        return sizes.at(file.url.lastPathComponent());
    };
    // Must be filled before twoVideos(), because taking the files in already asks for an estimate
    // and at() throws for a name that isn't in the map.
    sizes = {{QStringLiteral("one.mov"), 100}, {QStringLiteral("two.mov"), 250}};
    twoVideos();
    ConverterModel& m = model();
    EXPECT_EQ(m.format(), OutputFormat::mp4);
    // Checked with no wait and no refreshEstimate() call: the total, 100 + 250 = 350, is there as
    // soon as the files are taken in.
    EXPECT_FALSE(m.estimating());
    EXPECT_EQ(m.estimate(), 350);
    EXPECT_EQ(m.outputCount(), 2);

    struct Case {
        const char* name;
        std::optional<std::int64_t> one;
        std::optional<std::int64_t> two;
    };
    // A partial sum is never shown: 100 plus an unknown size gives no estimate, not 100. The
    // largest 64-bit value plus 1 can't be represented, so that gives no estimate either. In both
    // cases the output count stays 2 and no error is raised.
    for (const Case& c : {Case{"one file cannot be estimated", 100, std::nullopt},
             Case{"the sum overflows", std::numeric_limits<std::int64_t>::max(), 1}}) {
        SCOPED_TRACE(c.name);
        sizes = {{QStringLiteral("one.mov"), c.one}, {QStringLiteral("two.mov"), c.two}};
        m.refreshEstimate();
        EXPECT_FALSE(m.estimate().has_value());
        EXPECT_EQ(m.outputCount(), 2);
        EXPECT_FALSE(m.error().has_value());
    }
    // Settling first gives a conversion started late the chance to be counted. Estimating media
    // must not run the scripted convert call.
    settle();
    EXPECT_EQ(m_scripted.convert.count(), 0u);
}

TEST_F(ConverterModelMediaTest, anEstimateThatAdjustsTheOptionsAnnouncesItOnceAndConformingOptionsAreNotWritten)
{
    const std::vector<DetectedFile> files{audio(QStringLiteral("surround.wav"), audioInfo(96000, 6))};
    takeIn(files);
    ConverterModel& m = model();
    // The identification's own estimate has adjusted them already; start again from the defaults.
    m.setMediaOptions(MediaOptions{});
    // Created after the reset to defaults, so the reset itself isn't counted.
    SignalCounter changes(m, &ConverterModel::mediaOptionsChanged);
    // The window asks for an estimate on every change of the options, as it does.
    QObject::connect(&m, &ConverterModel::mediaOptionsChanged, &m, [&m] { m.refreshEstimate(); });
    // The change signal calls refreshEstimate() again from inside the adjustment. This ends only
    // because options that already conform are not written and so send no second signal.
    m.setFormat(OutputFormat::mp3);
    m.refreshEstimate();
    // The rate goes from 96000 to 48000 and the channels from 6 to 2, yet both arrive in one
    // signal.
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(m.mediaOptions().audioSampleRate, 48000);
    EXPECT_EQ(m.mediaOptions().audioChannels, 2);
    // Asking for the adjustment directly must leave the count at 1, just as a further estimate
    // does.
    m.normalizeMediaOptions();
    m.refreshEstimate();
    EXPECT_EQ(changes.count, 1);
}

TEST_F(ConverterModelMediaTest, aMediaConversionReportsProgressAndSavesItsOutputs)
{
    const std::vector<DetectedFile> files = twoVideos();
    ConverterModel& m = model();
    std::vector<std::optional<double>> progress;
    // Connected before convert(), as is the status log below, so the first value and the first
    // sentence are recorded too.
    QObject::connect(&m, &ConverterModel::progressChanged, &m, [&] { progress.push_back(m.progress()); });
    StatusLog log(m);
    m.convert();
    // Progress is already 0.0 when convert() returns, before the test has waited for the store to
    // be called.
    EXPECT_EQ(m.progress(), 0.0);
    ASSERT_TRUE(m_scripted.convertMedia.waitForCall(0));
    const MediaArguments arguments = m_scripted.convertMedia.arguments(0);
    EXPECT_EQ(arguments.format, OutputFormat::mp4);
    EXPECT_EQ(arguments.versions.size(), 2u);
    // The function runs as the store's work. Each progress call carries a sentence, which becomes
    // the status, and a fraction, which becomes the progress.
    m_scripted.convertMedia.answer(0, [this](const MediaArguments& call) {
        call.progress(QStringLiteral("Converting one.mov (1 of 2)…"), 0.25);
        std::vector<OwnedConversionOutput> outputs{createOutput(path(QStringLiteral("one.mp4")), "1234"),
            createOutput(path(QStringLiteral("two.mp4")), "123456")};
        call.progress(QStringLiteral("Converting two.mov (2 of 2)…"), 0.75);
        return outputs;
    });
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    // The closing empty value matters: progress is cleared at the end and doesn't stay at 0.75 or
    // move to 1.
    EXPECT_EQ(progress, (std::vector<std::optional<double>>{0.0, 0.25, 0.75, std::nullopt}));
    EXPECT_EQ(log.sentences, (std::vector<QString>{QStringLiteral("Converting 2 files…"),
                                 QStringLiteral("Converting one.mov (1 of 2)…"), QStringLiteral("Converting two.mov (2 of 2)…"),
                                 QStringLiteral("2 files saved. Your originals are unchanged.")}));
    EXPECT_EQ(m.results(), (std::vector<FileUrl>{FileUrl::fromPath(path(QStringLiteral("one.mp4"))),
                               FileUrl::fromPath(path(QStringLiteral("two.mp4")))}));
    // After saving, the estimate is the real size of the outputs, 4 + 6 = 10 bytes, and
    // estimateSaved() tells the two meanings apart.
    EXPECT_EQ(m.estimate(), 10);
    EXPECT_EQ(m.outputCount(), 2);
    EXPECT_TRUE(m.estimateSaved());
    EXPECT_FALSE(m.error().has_value());
}

TEST_F(ConverterModelMediaTest, theSnapshotHoldsTheAdjustedOptions)
{
    takeIn({audio(QStringLiteral("surround.wav"), audioInfo(96000, 6))});
    ConverterModel& m = model();
    m.setFormat(OutputFormat::mp3);
    m.convert();
    ASSERT_TRUE(m_scripted.convertMedia.waitForCall(0));
    const MediaOptions sent = m_scripted.convertMedia.arguments(0).options.media;
    EXPECT_EQ(sent.audioChannels, 2);
    EXPECT_EQ(sent.audioSampleRate, 48000);
    // The model's own options equal the ones sent, so what it shows is what the conversion used,
    // even though nobody chose 48000 Hz or stereo.
    EXPECT_EQ(m.mediaOptions(), sent);
    m_scripted.convertMedia.answer(0, [](const MediaArguments&) -> std::vector<OwnedConversionOutput> {
        throw ConversionError(QStringLiteral("This media conversion could not be completed."));
    });
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    // The text of the thrown error goes to error(), while the status gets a general sentence and
    // the progress is cleared.
    EXPECT_EQ(m.status(), QStringLiteral("Conversion did not finish."));
    EXPECT_EQ(m.error(), QStringLiteral("This media conversion could not be completed."));
    EXPECT_FALSE(m.progress().has_value());
}

TEST_F(ConverterModelMediaTest, progressReportedAfterCancelIsIgnored)
{
    twoVideos();
    ConverterModel& m = model();
    m.convert();
    ASSERT_TRUE(m_scripted.convertMedia.waitForCall(0));
    // The store keeps reporting until it notices the cancellation.
    m_scripted.convertMedia.answer(0, [](const MediaArguments& call) -> std::vector<OwnedConversionOutput> {
        call.progress(QStringLiteral("Converting one.mov (1 of 2)…"), 0.3);
        // Spinning until the cancellation is visible guarantees that the 0.4 report comes after
        // cancel(). The 0.3 report may fall on either side of it.
        while (!isCancelled())
            std::this_thread::yield();
        call.progress(QStringLiteral("Converting one.mov (1 of 2)…"), 0.4);
        throw CancellationError();
    });
    m.cancel();
    // Created after cancel(), so it leaves out the canceling sentence. A late report that got
    // through would appear in the list before the final sentence.
    StatusLog log(m);
    EXPECT_EQ(m.status(), QStringLiteral("Canceling…"));
    // Progress is cleared by cancel() itself, while the store may still be running.
    EXPECT_FALSE(m.progress().has_value());
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    EXPECT_EQ(log.sentences, std::vector<QString>{QStringLiteral("Conversion did not finish.")});
    EXPECT_FALSE(m.progress().has_value());
    EXPECT_EQ(m.error(), QStringLiteral("Conversion canceled. Incomplete outputs were removed."));
}

TEST_F(ConverterModelMediaTest, outputsThatNoLongerStandForTheBatchAreTakenBack)
{
    struct Case {
        const char* name;
        // Runs inside the store's answer, after the outputs exist.
        std::function<void(ConverterModelMediaTest&, const std::vector<DetectedFile>&)> meanwhile;
        // When set, the scripted removal reports every output as still there and deletes nothing,
        // which is why both mp4 files are in that row's expected folder listing.
        bool removalFails;
        const char* error;
        QStringList left;
    };
    const std::vector<Case> cases{
        {"an output replaced on disk",
            [](ConverterModelMediaTest& test, const std::vector<DetectedFile>&) {
                coordinatortest::writeFile(test.path(QStringLiteral("other")), "someone else's");
                // The rename puts a different file under the output's name. The model must not
                // delete that file, so one.mp4 stays while two.mp4, still its own, is removed.
                ASSERT_EQ(::rename(native(test.path(QStringLiteral("other"))).constData(),
                              native(test.path(QStringLiteral("one.mp4"))).constData()),
                    0);
            },
            false, "An output location changed during conversion. The new outputs were discarded.",
            {QStringLiteral("one.mov"), QStringLiteral("one.mp4"), QStringLiteral("two.mov")}},
        {"an original changed", [](ConverterModelMediaTest&, const std::vector<DetectedFile>& files) { touch(files[1].url); },
            false, "An original changed during conversion. The new outputs were discarded.",
            {QStringLiteral("one.mov"), QStringLiteral("two.mov")}},
        {"a removal that fails", [](ConverterModelMediaTest&, const std::vector<DetectedFile>& files) { touch(files[0].url); },
            true, "Conversion stopped. Some output files could not be removed: one.mp4, two.mp4",
            {QStringLiteral("one.mov"), QStringLiteral("one.mp4"), QStringLiteral("two.mov"), QStringLiteral("two.mp4")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row left, such as the replaced one.mp4, since createOutput()
        // fails on a name that exists.
        for (const QString& name : entriesOf(folderPath()))
            QFile::remove(path(name));
        // Once set, the script stays for later rows, so the row that needs it comes last.
        if (c.removalFails) {
            m_scripted.removeOutputs = [](const std::vector<OwnedConversionOutput>& outputs) {
                std::vector<FileUrl> stayed;
                for (const OwnedConversionOutput& output : outputs)
                    stayed.push_back(output.url());
                return stayed;
            };
        }
        const std::vector<DetectedFile> files = twoVideos();
        ConverterModel& m = model();
        m.convert();
        const std::size_t call = m_scripted.convertMedia.count();
        ASSERT_TRUE(m_scripted.convertMedia.waitForCall(call));
        m_scripted.convertMedia.answer(call, [this, &c, files](const MediaArguments&) {
            std::vector<OwnedConversionOutput> outputs{createOutput(path(QStringLiteral("one.mp4")), "1"),
                createOutput(path(QStringLiteral("two.mp4")), "2")};
            c.meanwhile(*this, files);
            return outputs;
        });
        ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
        EXPECT_EQ(m.status(), QStringLiteral("Conversion did not finish."));
        EXPECT_EQ(m.error(), QString::fromUtf8(c.error));
        // Results stay empty even when output files remain on disk. The files that couldn't be
        // removed are named in the error instead.
        EXPECT_TRUE(m.results().empty());
        EXPECT_FALSE(m.progress().has_value());
        EXPECT_EQ(entriesOf(folderPath()), c.left);
    }
}

TEST_F(ConverterModelMediaTest, cancelArrivingAsTheStoreReturnsRemovesTheOutputs)
{
    twoVideos();
    ConverterModel& m = model();
    m.convert();
    ASSERT_TRUE(m_scripted.convertMedia.waitForCall(0));
    // This store never looks at the cancellation and returns an output as if all went well.
    m_scripted.convertMedia.answer(0, [this](const MediaArguments&) {
        return std::vector<OwnedConversionOutput>{createOutput(path(QStringLiteral("one.mp4")), "1")};
    });
    // The store may have returned by now or may still be running. Either way the cancel wins: its
    // output is deleted and only the two originals remain.
    m.cancel();
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    EXPECT_EQ(m.error(), QStringLiteral("Conversion canceled. Incomplete outputs were removed."));
    EXPECT_EQ(entriesOf(folderPath()), (QStringList{QStringLiteral("one.mov"), QStringLiteral("two.mov")}));
}

} // namespace
} // namespace sorvane

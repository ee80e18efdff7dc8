/*
 * Shows the media options of the model as one column of pickers, check boxes and notes, and writes
 * the user's changes back to it. The constructor builds all controls, fills the lists that never
 * change and connects each control to one option field. refresh() then reads the model, decides
 * what is visible, refills the lists that depend on the format or the batch, and aligns the titles
 * last. Values travel as integer tags: a picker row pairs its text with the number or enum value
 * that is stored when the row is chosen.
 */
#include "ui/MediaControlsView.h"

#include "media/MediaConverter.h"
#include "ui/ChoicePicker.h"
#include "ui/ColorScheme.h"
#include "ui/LabelledPicker.h"
#include "ui/PlainLabel.h"
#include "ui/ShownItems.h"
#include "ui/Symbol.h"
#include "ui/Typography.h"
#include "workflow/ConverterModel.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace sorvane {

namespace {

constexpr int controlPixels = 12;
constexpr int symbolSide = 14;

// The audio track inside video outputs, and the video target, in bits per second.
constexpr std::array<std::int64_t, 7> videoAudioRates{64000, 96000, 128000, 160000, 192000, 256000, 320000};
constexpr std::array<std::int64_t, 9> videoRates{
    500000, 1000000, 2000000, 4000000, 8000000, 12000000, 20000000, 40000000, 80000000};

// "%g" of the C locale: the application sets LC_NUMERIC from the environment, where printf would write "44,1".
QString shortestDecimal(double value)
{
    // The "g" form drops trailing zeros, so 44100 Hz divided by 1000 reads "44.1", 48000 reads
    // "48", and 500000 bits divided by a million reads "0.5". Six significant digits are enough
    // for the rates in the tables above.
    return QString::number(value, 'g', 6);
}

QString kilobitsPerSecond(std::int64_t rate)
{
    // Whole-number division: 128000 gives "128 kbps", and a rate that is no multiple of 1000 would
    // lose its remainder in the text. The tag keeps the exact rate.
    return QString::number(rate / 1000) + QStringLiteral(" kbps");
}

template <typename Rates>
std::vector<ChoicePicker::Row> kilobitRows(const Rates& rates)
{
    std::vector<ChoicePicker::Row> rows;
    for (const std::int64_t rate : rates)
        rows.push_back({kilobitsPerSecond(rate), rate});
    return rows;
}

std::vector<ChoicePicker::Row> videoRateRows()
{
    std::vector<ChoicePicker::Row> rows;
    for (const std::int64_t rate : videoRates)
        rows.push_back({shortestDecimal(static_cast<double>(rate) / 1000000) + QStringLiteral(" Mbps"), rate});
    return rows;
}

std::vector<ChoicePicker::Row> sampleRateRows(OutputFormat format)
{
    // Tag 0 stands for keeping the source rate and is stored in the options like a real rate. The
    // loop skips rates of 0 or less, so the format's own list cannot add a second row with that
    // tag.
    std::vector<ChoicePicker::Row> rows{{QStringLiteral("Keep source rate"), 0}};
    for (const std::int64_t rate : MediaConverter::sampleRates(format)) {
        if (rate > 0)
            rows.push_back({shortestDecimal(static_cast<double>(rate) / 1000) + QStringLiteral(" kHz"), rate});
    }
    return rows;
}

std::vector<ChoicePicker::Row> bitDepthRows(OutputFormat format)
{
    std::vector<ChoicePicker::Row> rows{{QStringLiteral("16-bit"), 16}, {QStringLiteral("24-bit"), 24}};
    // WAV and AIFF offer 16, 24 and 32 bits; the other formats that show this picker, FLAC and
    // ALAC, stop at 24.
    if (format == OutputFormat::wav || format == OutputFormat::aiff)
        rows.push_back({QStringLiteral("32-bit"), 32});
    return rows;
}

bool isOneOf(OutputFormat format, std::initializer_list<OutputFormat> formats)
{
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// The label is made without a parent. Adding it to the column in the constructor hands it to the
// view, which then deletes it; the check boxes and pickers are owned the same way.
PlainLabel* note(const QString& text)
{
    return new PlainLabel(text, {.pixels = controlPixels, .tone = PlainLabel::Tone::secondary, .wraps = true});
}

QCheckBox* toggle(const QString& title)
{
    auto* box = new QCheckBox(title);
    box->setFont(systemFont(box->font(), controlPixels));
    return box;
}

} // namespace

MediaControlsView::MediaControlsView(ConverterModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_videoCodec(new LabelledPicker(QStringLiteral("Video encoding"), controlPixels))
    , m_videoResolution(new LabelledPicker(QStringLiteral("Resolution"), controlPixels))
    , m_proResNote(note(QStringLiteral(
          "ProRes keeps high editing quality; file size is determined by the picture dimensions and content.")))
    , m_videoBitRate(new LabelledPicker(QStringLiteral("Video target bit rate"), controlPixels))
    , m_videoBitRateNote(note(QStringLiteral("Target average. Actual bit rate and size vary with the content.")))
    , m_includeAudio(toggle(QStringLiteral("Include audio")))
    , m_videoAudioBitRate(new LabelledPicker(QStringLiteral("Audio target bit rate"), controlPixels))
    , m_videoAudioNote(note(QStringLiteral("Video audio uses 48 kHz mono/stereo. Extra tracks are not included.")))
    , m_exportAudio(new QWidget)
    , m_exportAudioIcon(new QLabel)
    , m_audioBitRate(new LabelledPicker(QStringLiteral("Audio bit rate"), controlPixels))
    , m_variableBitRate(toggle(QStringLiteral("Variable bit rate \u00B7 target average")))
    , m_sampleRate(new LabelledPicker(QStringLiteral("Sample rate"), controlPixels))
    , m_channels(new LabelledPicker(QStringLiteral("Channels"), controlPixels))
    , m_bitDepth(new LabelledPicker(QStringLiteral("Bit depth"), controlPixels))
    , m_fullDuration(note(QStringLiteral("Full duration \u00B7 originals stay unchanged")))
{
    setFont(systemFont(font(), controlPixels));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(12);

    // The name is set on the whole row, because the icon carries no text of its own.
    m_exportAudio->setAccessibleName(QStringLiteral("Export the full audio track"));
    auto* exportRow = new QHBoxLayout(m_exportAudio);
    exportRow->setContentsMargins(0, 0, 0, 0);
    exportRow->setSpacing(6);
    m_exportAudioIcon->setFixedSize(symbolSide, symbolSide);
    exportRow->addWidget(m_exportAudioIcon);
    exportRow->addWidget(
        new PlainLabel(QStringLiteral("Export the full audio track"), {.pixels = controlPixels, .weight = QFont::Medium}));
    exportRow->addStretch(1);

    // The order here is the order on screen. Hidden items take no room in the column, so the video
    // and audio groups can share it without leaving gaps.
    for (QWidget* item : std::initializer_list<QWidget*>{m_videoCodec, m_videoResolution, m_proResNote,
             m_videoBitRate, m_videoBitRateNote, m_includeAudio, m_videoAudioBitRate, m_videoAudioNote,
             m_exportAudio, m_audioBitRate, m_variableBitRate, m_sampleRate, m_channels, m_bitDepth,
             m_fullDuration})
        column->addWidget(item);

    // Fixed lists: filled once.
    std::vector<ChoicePicker::Row> resolutions;
    // The enum value itself is the tag, and the handler for this picker casts it back. A tag must
    // therefore come from a real case of the enum, as it does here.
    for (const MediaVideoResolution resolution : allCases<MediaVideoResolution>())
        resolutions.push_back({title(resolution), static_cast<std::int64_t>(resolution)});
    m_videoResolution->picker().setRows(resolutions);
    m_videoBitRate->picker().setRows(videoRateRows());
    m_videoAudioBitRate->picker().setRows(kilobitRows(videoAudioRates));
    // The tags are the channel counts as stored in the options, with 0 for leaving the source as
    // it is.
    m_channels->picker().setRows({{QStringLiteral("Keep source channels"), 0}, {QStringLiteral("Mono"), 1},
        {QStringLiteral("Stereo"), 2}});

    // The inner lambda may capture the tag by reference because writeMediaOptions runs it before
    // returning. The handlers below rely on the same thing.
    connect(&m_videoCodec->picker(), &ChoicePicker::tagChosen, this, [this](std::int64_t tag) {
        writeMediaOptions([&](MediaOptions& options) { options.videoCodec = static_cast<MediaVideoCodec>(tag); });
    });
    connect(&m_videoResolution->picker(), &ChoicePicker::tagChosen, this, [this](std::int64_t tag) {
        writeMediaOptions(
            [&](MediaOptions& options) { options.videoResolution = static_cast<MediaVideoResolution>(tag); });
    });
    connect(&m_videoBitRate->picker(), &ChoicePicker::tagChosen, this, [this](std::int64_t tag) {
        writeMediaOptions([&](MediaOptions& options) { options.videoBitRate = tag; });
    });
    connect(&m_videoAudioBitRate->picker(), &ChoicePicker::tagChosen, this, [this](std::int64_t tag) {
        writeMediaOptions([&](MediaOptions& options) { options.videoAudioBitRate = tag; });
    });
    connect(&m_audioBitRate->picker(), &ChoicePicker::tagChosen, this, [this](std::int64_t tag) {
        writeMediaOptions([&](MediaOptions& options) { options.audioBitRate = tag; });
    });
    connect(&m_sampleRate->picker(), &ChoicePicker::tagChosen, this, [this](std::int64_t tag) {
        writeMediaOptions([&](MediaOptions& options) { options.audioSampleRate = tag; });
    });
    connect(&m_channels->picker(), &ChoicePicker::tagChosen, this, [this](std::int64_t tag) {
        writeMediaOptions([&](MediaOptions& options) { options.audioChannels = tag; });
    });
    connect(&m_bitDepth->picker(), &ChoicePicker::tagChosen, this, [this](std::int64_t tag) {
        writeMediaOptions([&](MediaOptions& options) { options.audioBitDepth = tag; });
    });
    // `clicked` comes only from the user; setting the check mark from the model emits nothing here.
    connect(m_includeAudio, &QCheckBox::clicked, this, [this](bool on) {
        writeMediaOptions([&](MediaOptions& options) { options.includeAudio = on; });
    });
    connect(m_variableBitRate, &QCheckBox::clicked, this, [this](bool on) {
        writeMediaOptions([&](MediaOptions& options) { options.mp3VariableBitRate = on; });
    });
    // A palette change event comes only when the palette changes later, so the icon needs its
    // first picture here. The refresh then sets the first visibility and values, which the code
    // above leaves open.
    recolour();
    refresh();
}

MediaControlsView::~MediaControlsView() = default;

template <typename Change>
void MediaControlsView::writeMediaOptions(Change change)
{
    // Works on a copy taken at the moment of the change, alters one field and hands the whole set
    // back. Choosing "Mono", for instance, sets audioChannels to 1 and leaves the bit rates as the
    // model holds them now, not as they were at the last refresh.
    MediaOptions options = m_model.mediaOptions();
    change(options);
    m_model.setMediaOptions(options);
}

void MediaControlsView::refresh()
{
    const OutputFormat format = m_model.format();
    const MediaOptions& options = m_model.mediaOptions();
    const bool video = isVideo(format);
    // Video wins if a format counts as both, so the two groups are never shown together. For a
    // format that is neither, both groups stay hidden and only the full-duration note remains.
    const bool audio = !video && isAudio(format);

    // A file without media information counts as having no audio. One file with audio is enough to
    // offer the audio controls for the whole batch, and an empty batch offers none.
    const bool someAudio = std::any_of(m_model.files().begin(), m_model.files().end(),
        [](const DetectedFile& file) { return file.media && file.media->hasAudio; });
    const bool proRes = options.videoCodec == MediaVideoCodec::proRes;
    m_videoCodec->setVisible(video);
    m_videoResolution->setVisible(video);
    m_proResNote->setVisible(video && proRes);
    // ProRes swaps the bit rate picker and its note for the ProRes note. The chosen bit rate stays
    // in the options and shows again when another codec is picked.
    m_videoBitRate->setVisible(video && !proRes);
    m_videoBitRateNote->setVisible(video && !proRes);
    m_includeAudio->setVisible(video && someAudio);
    // The audio rate needs three things: a video format, a file with audio and the ticked box.
    // Unticking the box hides the rate and its note, while the box itself stays so that it can be
    // ticked again.
    m_videoAudioBitRate->setVisible(video && someAudio && options.includeAudio);
    m_videoAudioNote->setVisible(video && someAudio && options.includeAudio);
    if (video) {
        std::vector<ChoicePicker::Row> codecs;
        // The codecs on offer depend on the batch, so this list is rebuilt on each refresh for a
        // video format. Its rows are set before the tag, so that the current codec is shown
        // against the new list.
        for (const MediaVideoCodec codec : m_model.commonVideoCodecs())
            codecs.push_back({title(codec), static_cast<std::int64_t>(codec)});
        m_videoCodec->picker().setRows(codecs);
        m_videoCodec->picker().showTag(static_cast<std::int64_t>(options.videoCodec));
        m_videoResolution->picker().showTag(static_cast<std::int64_t>(options.videoResolution));
        m_videoBitRate->picker().showTag(options.videoBitRate);
        m_videoAudioBitRate->picker().showTag(options.videoAudioBitRate);
        if (m_includeAudio->isChecked() != options.includeAudio)
            m_includeAudio->setChecked(options.includeAudio);
    }

    // Lossy formats are set by bit rate, the uncompressed and lossless ones by bit depth. MP3 thus
    // shows bit rate, variable bit rate, sample rate and channels; FLAC shows sample rate,
    // channels and bit depth.
    const bool lossy = isOneOf(format, {OutputFormat::mp3, OutputFormat::aac, OutputFormat::m4a});
    const bool deep = isOneOf(format, {OutputFormat::wav, OutputFormat::aiff, OutputFormat::flac, OutputFormat::alac});
    m_exportAudio->setVisible(audio && m_model.includesVideo());
    m_audioBitRate->setVisible(audio && lossy);
    m_variableBitRate->setVisible(audio && format == OutputFormat::mp3);
    m_sampleRate->setVisible(audio);
    m_channels->setVisible(audio);
    m_bitDepth->setVisible(audio && deep);
    // Controls of a hidden group are not updated. They may hold old values until a refresh shows
    // their group again, which also brings them up to date.
    if (audio) {
        if (lossy) {
            m_audioBitRate->picker().setRows(kilobitRows(m_model.commonAudioBitRates()));
            m_audioBitRate->picker().showTag(options.audioBitRate);
        }
        if (m_variableBitRate->isChecked() != options.mp3VariableBitRate)
            m_variableBitRate->setChecked(options.mp3VariableBitRate);
        // Sample rates differ by format, so they are refilled here, whereas the channel rows were
        // filled once in the constructor and only need their tag.
        m_sampleRate->picker().setRows(sampleRateRows(format));
        m_sampleRate->picker().showTag(options.audioSampleRate);
        m_channels->picker().showTag(options.audioChannels);
        if (deep) {
            m_bitDepth->picker().setRows(bitDepthRows(format));
            m_bitDepth->picker().showTag(options.audioBitDepth);
        }
    }
    // This must follow the visibility changes above, since only pickers that are not hidden count
    // towards the width. With a video format, a long title in the audio group therefore does not
    // push the video pickers aside.
    alignTitles({m_videoCodec, m_videoResolution, m_videoBitRate, m_videoAudioBitRate, m_audioBitRate, m_sampleRate,
        m_channels, m_bitDepth});
}

QStringList MediaControlsView::shownItems() const
{
    // The qualified name is needed: inside this class the plain name finds the member, which hides
    // the free function that walks the column.
    return sorvane::shownItems(*layout());
}

// These references stay good for the life of the view, as refresh() changes rows, values and
// visibility but never replaces a control.
LabelledPicker& MediaControlsView::videoCodecPicker() const { return *m_videoCodec; }
LabelledPicker& MediaControlsView::videoResolutionPicker() const { return *m_videoResolution; }
LabelledPicker& MediaControlsView::videoBitRatePicker() const { return *m_videoBitRate; }
LabelledPicker& MediaControlsView::videoAudioBitRatePicker() const { return *m_videoAudioBitRate; }
LabelledPicker& MediaControlsView::audioBitRatePicker() const { return *m_audioBitRate; }
LabelledPicker& MediaControlsView::sampleRatePicker() const { return *m_sampleRate; }
LabelledPicker& MediaControlsView::channelsPicker() const { return *m_channels; }
LabelledPicker& MediaControlsView::bitDepthPicker() const { return *m_bitDepth; }
QCheckBox& MediaControlsView::includeAudioToggle() const { return *m_includeAudio; }
QCheckBox& MediaControlsView::variableBitRateToggle() const { return *m_variableBitRate; }

void MediaControlsView::changeEvent(QEvent* event)
{
    // The icon is a finished picture in the old text colour and would not follow a switch between
    // light and dark by itself.
    if (event->type() == QEvent::PaletteChange)
        recolour();
    QWidget::changeEvent(event);
}

void MediaControlsView::recolour()
{
    m_exportAudioIcon->setPixmap(
        symbolIcon(Symbol::waveform, palette().color(QPalette::WindowText)).pixmap(symbolSide, symbolSide));
}

} // namespace sorvane

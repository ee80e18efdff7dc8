// The one reader of ffprobe's JSON: inspection of a source and verification of an output both read their
// values through the kind rules below, so the two can never disagree about what a document says.

#include "media/MediaConverter.h"

#include "platform/NumberFormat.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace sorvane::MediaConverter {

using Json = nlohmann::json;

struct ProbeDocument::Impl {
    Json object;
};

namespace {

const Json& emptyObject()
{
    static const Json empty = Json::object();
    return empty;
}

const Json* member(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<QString> textValue(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// A JSON number, or a text that is a number as a whole.
std::optional<double> numberValue(const Json* value)
{
    if (value == nullptr)
        return std::nullopt;
    if (value->is_number())
        return value->get<double>();
    if (value->is_string())
        return parseDouble(value->get<std::string>());
    return std::nullopt;
}

std::optional<double> numberValue(const Json& object, const char* key)
{
    return numberValue(member(object, key));
}

// Only a JSON number that is exactly a whole number.
std::optional<std::int64_t> wholeNumber(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    if (value->is_number_integer())
        return value->is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                   value->get<std::uint64_t>(), static_cast<std::uint64_t>(INT64_MAX)))
                                           : value->get<std::int64_t>();
    const double number = value->get<double>();
    if (!std::isfinite(number) || std::floor(number) != number || std::abs(number) >= 9.2e18)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

// A number of bits that ffprobe may print as a number or as text ("24").
std::int64_t bitsValue(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (value == nullptr)
        return 0;
    if (value->is_string())
        return parseInteger(value->get<std::string>()).value_or(0);
    return wholeNumber(object, key).value_or(0);
}

// "30000/1001", "16:9", "25"; a zero or negative divisor is no ratio, and the text is then read whole.
std::optional<double> ratio(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[/:]"));
    const QStringList pieces = text.split(separators, Qt::SkipEmptyParts);
    if (pieces.size() == 2) {
        const std::optional<double> dividend = parseDouble(pieces[0].toStdString());
        const std::optional<double> divisor = parseDouble(pieces[1].toStdString());
        if (dividend && divisor && *divisor > 0)
            return *dividend / *divisor;
    }
    return parseDouble(text.toStdString());
}

constexpr double longestDuration = 9223372036854;

bool isUsableDuration(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 && seconds < longestDuration;
}

// Whether the stream's Matroska "DURATION" tag is one of the track statistics that mkvmerge writes and
// names in "_STATISTICS_TAGS": those measure the track's length.
bool durationIsStatistic(const Json& tags)
{
    const std::optional<QString> names = textValue(tags, "_STATISTICS_TAGS");
    return names && names->split(u' ', Qt::SkipEmptyParts).contains(QStringLiteral("DURATION"));
}

// The stream's "duration", else its Matroska "DURATION" tag (hours:minutes:seconds). ffmpeg's Matroska
// muxer writes that tag as the time the track ends, not as its length; only a tag that the statistics name
// is a length. A track that starts late would otherwise count its start twice.
std::optional<double> streamDuration(const Json& stream, double start)
{
    if (const std::optional<double> duration = numberValue(stream, "duration"); duration && isUsableDuration(*duration))
        return duration;
    const Json* tags = member(stream, "tags");
    const std::optional<QString> tag = tags != nullptr ? textValue(*tags, "DURATION") : std::nullopt;
    if (!tag)
        return std::nullopt;
    std::vector<double> numbers;
    for (const QString& piece : tag->split(u':', Qt::SkipEmptyParts)) {
        if (const std::optional<double> number = parseDouble(piece.toStdString()))
            numbers.push_back(*number);
    }
    if (numbers.size() != 3)
        return std::nullopt;
    double seconds = numbers[0] * 3600 + numbers[1] * 60 + numbers[2];
    if (!durationIsStatistic(*tags))
        seconds -= start;
    if (!isUsableDuration(seconds))
        return std::nullopt;
    return seconds;
}

const Json& sideDataList(const Json& stream)
{
    const Json* list = member(stream, "side_data_list");
    static const Json none = Json::array();
    return list != nullptr && list->is_array() ? *list : none;
}

std::int64_t dispositionValue(const Json& stream, const char* key, std::int64_t fallback)
{
    const Json* disposition = member(stream, "disposition");
    if (disposition == nullptr)
        return fallback;
    return wholeNumber(*disposition, key).value_or(fallback);
}

[[noreturn]] void refuse(const char* message)
{
    throw ConversionError(QString::fromUtf8(message));
}

double roundHalfAway(double value)
{
    return std::round(value);
}

const Json* primaryStream(const std::vector<const Json*>& streams)
{
    for (const Json* stream : streams) {
        if (dispositionValue(*stream, "default", 0) == 1)
            return stream;
    }
    return streams.empty() ? nullptr : streams.front();
}

// Refuses protected or unidentified primary tracks.
void checkProtection(const Json& stream)
{
    const QString tag = textValue(stream, "codec_tag_string").value_or(QString());
    const QString codec = textValue(stream, "codec_name").value_or(QString());
    if (tag == u"encv" || tag == u"enca" || tag == u"drms" || tag == u"drmi" || codec.isEmpty() || codec == u"unknown"
        || codec == u"none")
        refuse("Protected or unsupported media cannot be converted.");
    for (const Json& entry : sideDataList(stream)) {
        if (textValue(entry, "side_data_type").value_or(QString()).toLower().contains(u"encryption"))
            refuse("Encrypted media cannot be converted.");
    }
}

} // namespace

ProbeDocument ProbeDocument::parse(const QByteArray& json)
{
    auto impl = std::make_shared<Impl>();
    impl->object = Json::parse(json.constData(), json.constData() + json.size());
    if (!impl->object.is_object())
        throw ConversionError(QStringLiteral("The media metadata is invalid."));
    return ProbeDocument(std::move(impl));
}

std::optional<ProbedMedia> readMedia(const ProbeDocument& document)
{
    const Json& root = document.impl().object;
    const Json* streams = member(root, "streams");
    if (streams == nullptr || !streams->is_array() || streams->size() > 256
        || !std::all_of(streams->begin(), streams->end(), [](const Json& stream) { return stream.is_object(); }))
        refuse("This media file contains too many tracks to process safely.");

    std::vector<const Json*> media;
    std::vector<const Json*> videos;
    std::vector<const Json*> audios;
    for (const Json& stream : *streams) {
        const QString type = textValue(stream, "codec_type").value_or(QString());
        if (type != u"audio" && type != u"video")
            continue;
        media.push_back(&stream);
        // Cover pictures are video streams too; they are no primary picture.
        if (type == u"video" && dispositionValue(stream, "attached_pic", 0) == 0)
            videos.push_back(&stream);
        else if (type == u"audio")
            audios.push_back(&stream);
    }
    const Json* video = primaryStream(videos);
    const Json* audio = primaryStream(audios);
    if (video == nullptr && audio == nullptr)
        return std::nullopt;
    if (video != nullptr)
        checkProtection(*video);
    if (audio != nullptr)
        checkProtection(*audio);

    const Json* formatMember = member(root, "format");
    const Json& format = formatMember != nullptr && formatMember->is_object() ? *formatMember : emptyObject();
    std::optional<double> duration;
    const auto consider = [&duration](std::optional<double> candidate) {
        if (candidate && std::isfinite(*candidate) && *candidate > 0)
            duration = std::max(duration.value_or(0), *candidate);
    };
    consider(numberValue(format, "duration"));
    for (const Json* stream : media)
        consider(numberValue(*stream, "duration"));
    if (!duration || !(*duration < longestDuration))
        refuse("The media duration could not be determined. Choose a complete, seekable audio or video file.");

    const std::int64_t codedWidth = video != nullptr ? wholeNumber(*video, "width").value_or(0) : 0;
    const std::int64_t codedHeight = video != nullptr ? wholeNumber(*video, "height").value_or(0) : 0;
    if (video != nullptr
        && (codedWidth < 1 || codedWidth > 32768 || codedHeight < 1 || codedHeight > 32768
            || codedWidth * codedHeight > 134217728))
        refuse("The video dimensions exceed the supported frame-processing range.");
    static const Json noSideData = Json::array();
    const Json& videoSideData = video != nullptr ? sideDataList(*video) : noSideData;

    double rotationValue = 0;
    for (const Json& entry : videoSideData) {
        if (member(entry, "rotation") != nullptr) {
            rotationValue = numberValue(entry, "rotation").value_or(0);
            break;
        }
    }
    if (!std::isfinite(rotationValue) || std::abs(rotationValue) > 3600)
        refuse("The video rotation metadata is invalid.");
    const auto rotation = static_cast<std::int64_t>(roundHalfAway(rotationValue));

    const double sampleRate = audio != nullptr ? numberValue(*audio, "sample_rate").value_or(0) : 0;
    if (!std::isfinite(sampleRate) || sampleRate < 0 || sampleRate > 768000)
        refuse("The media sample rate is outside the supported range.");
    std::int64_t channels = 0;
    if (audio != nullptr) {
        channels = wholeNumber(*audio, "channels").value_or(0);
        if (channels < 1 || channels > 64 || sampleRate < 1)
            refuse("The audio sample rate or channel layout could not be identified safely.");
    }

    double frameRate = 30;
    if (video != nullptr) {
        if (const std::optional<QString> text = textValue(*video, "avg_frame_rate"))
            frameRate = ratio(*text).value_or(30);
    }
    if (!std::isfinite(frameRate) || frameRate < 0 || frameRate > 1000)
        refuse("The video frame rate is outside the supported range.");

    double aspect = 1;
    if (video != nullptr) {
        if (const std::optional<QString> text = textValue(*video, "sample_aspect_ratio"))
            aspect = ratio(*text).value_or(1);
    }
    const double displayWidthValue = static_cast<double>(codedWidth) * aspect;
    if (!std::isfinite(aspect) || !(aspect > 0) || !std::isfinite(displayWidthValue) || displayWidthValue < 0
        || displayWidthValue > 32768)
        refuse("The video pixel aspect ratio is outside the supported range.");
    const auto displayWidth = static_cast<std::int64_t>(roundHalfAway(displayWidthValue));
    if (video != nullptr && displayWidth * codedHeight > 134217728)
        refuse("The display dimensions exceed the supported frame-processing range.");

    bool hdr = false;
    if (video != nullptr) {
        const QString transfer = textValue(*video, "color_transfer").value_or(QString());
        hdr = transfer == u"smpte2084" || transfer == u"arib-std-b67";
        for (const Json& entry : videoSideData) {
            if (textValue(entry, "side_data_type").value_or(QString()).contains(u"DOVI"))
                hdr = true;
        }
    }

    const double defaultStart = numberValue(format, "start_time").value_or(0);
    const double audioStart = audio != nullptr ? numberValue(*audio, "start_time").value_or(defaultStart) : defaultStart;
    const double videoStart = video != nullptr ? numberValue(*video, "start_time").value_or(defaultStart) : defaultStart;
    for (const double start : {audioStart, videoStart}) {
        if (!std::isfinite(start) || !(std::abs(start) < 1000000000000.0))
            refuse("The media track timing is invalid.");
    }

    const double turn = static_cast<double>(std::abs(rotation));
    const bool quarterTurn = turn - 180 * std::floor(turn / 180) == 90;

    ProbedMedia result;
    result.pixelAspectRatio = aspect;
    MediaInfo& info = result.info;
    info.duration = *duration;
    info.hasVideo = video != nullptr;
    info.hasAudio = audio != nullptr;
    info.width = quarterTurn ? codedHeight : displayWidth;
    info.height = quarterTurn ? displayWidth : codedHeight;
    info.audioSampleRate = static_cast<std::int64_t>(sampleRate);
    info.audioChannels = channels;
    if (audio != nullptr)
        info.audioCodec = textValue(*audio, "codec_name");
    if (video != nullptr)
        info.videoCodec = textValue(*video, "codec_name");
    info.formatName = textValue(format, "format_name").value_or(QStringLiteral("media"));
    if (video != nullptr)
        info.videoStreamIndex = wholeNumber(*video, "index");
    if (audio != nullptr) {
        info.audioStreamIndex = wholeNumber(*audio, "index");
        info.audioBitDepth = std::max(bitsValue(*audio, "bits_per_raw_sample"), bitsValue(*audio, "bits_per_sample"));
    }
    info.rotation = rotation;
    info.videoIsHDR = hdr;
    info.additionalTrackCount = std::max<std::int64_t>(
        static_cast<std::int64_t>(streams->size()) - (video != nullptr ? 1 : 0) - (audio != nullptr ? 1 : 0), 0);
    if (video != nullptr) {
        info.videoColorPrimaries = textValue(*video, "color_primaries");
        info.videoTransfer = textValue(*video, "color_transfer");
        info.videoColorSpace = textValue(*video, "color_space");
        info.videoDuration = streamDuration(*video, videoStart);
    }
    info.frameRate = frameRate > 0 ? frameRate : 30;
    if (audio != nullptr)
        info.audioDuration = streamDuration(*audio, audioStart);
    info.audioStartTime = audioStart;
    info.videoStartTime = videoStart;
    const std::optional<QString> formatName = textValue(format, "format_name");
    info.durationMayBeEstimated = formatName == u"aac" || formatName == u"mp3";
    return result;
}

} // namespace sorvane::MediaConverter

namespace sorvane::MediaConverter {

namespace {

const Json* firstStreamOfType(const Json& streams, const char* type)
{
    for (const Json& stream : streams) {
        if (textValue(stream, "codec_type") == QString::fromLatin1(type))
            return &stream;
    }
    return nullptr;
}

bool isPositiveFinite(double value)
{
    return std::isfinite(value) && value > 0;
}

bool padsAudio(const ConversionRequest& request)
{
    const MediaInfo& m = *request.input.media;
    const MediaOptions& o = request.options.media;
    return isVideo(request.format) && !carriesStartTimes(request.format) && o.includeAudio && m.hasAudio
           && trackOffsets(m, o).audio > 0;
}

// The seconds of a track's declared length that hold no packets. AVI's header counts the timeline its muxer
// was given, its data only what was written: a shift of the sound that the container dropped shows here.
std::optional<double> uncoveredSeconds(const Json& stream)
{
    const std::optional<double> declared = numberValue(stream, "nb_frames");
    const std::optional<double> read = numberValue(stream, "nb_read_packets");
    const std::optional<double> duration = numberValue(stream, "duration");
    if (!declared || !read || !duration || !(*declared > 0) || !isPositiveFinite(*duration))
        return std::nullopt;
    return (*declared - *read) * *duration / *declared;
}

} // namespace

PacketCount packetsToCount(const ConversionRequest& request)
{
    return request.input.media && padsAudio(request) ? PacketCount::counted : PacketCount::skipped;
}

void verify(const ProbeDocument& document, const ConversionRequest& request, double encodedSeconds)
{
    const Json& root = document.impl().object;
    const Json* streamsMember = member(root, "streams");
    static const Json noStreams = Json::array();
    const Json& streams = streamsMember != nullptr && streamsMember->is_array() ? *streamsMember : noStreams;
    const Json* formatMember = member(root, "format");
    const Json& format = formatMember != nullptr && formatMember->is_object() ? *formatMember : emptyObject();
    const MediaInfo& m = *request.input.media;
    const MediaOptions& o = request.options.media;
    const OutputFormat outputFormat = request.format;
    const double e = encodedSeconds;

    double probed = 0;
    if (const std::optional<double> duration = numberValue(format, "duration")) {
        probed = *duration;
    } else {
        std::optional<double> longest;
        for (const Json& stream : streams) {
            if (const std::optional<double> streamSeconds = numberValue(stream, "duration"))
                longest = std::max(longest.value_or(*streamSeconds), *streamSeconds);
        }
        probed = longest.value_or(0);
    }
    const double tolerance = m.frameRate >= 1 ? std::max(3 / m.frameRate, 0.3) : 3;
    double expected = expectedDuration(request.input, outputFormat, o).value_or(m.duration);
    if (m.durationMayBeEstimated && isAudio(outputFormat) && e > 0)
        expected = e;
    // A raw AAC stream has no reliable duration of its own; what ffmpeg encoded is the measure.
    const double measured = outputFormat == OutputFormat::aac && e > 0 ? e : probed;
    if (!isPositiveFinite(probed) || !isPositiveFinite(measured)
        || !(std::abs(measured - expected) <= std::max(tolerance, 0.005 * expected)))
        refuse("The converted media duration did not match the full source. The incomplete output was not kept.");

    const Json* audio = firstStreamOfType(streams, "audio");
    if (isVideo(outputFormat)) {
        const Json* video = firstStreamOfType(streams, "video");
        if (video == nullptr)
            refuse("The output video track is missing.");
        const Dimensions size = outputDimensions(m, o);
        if (wholeNumber(*video, "width") != size.width || wholeNumber(*video, "height") != size.height)
            refuse("The output video dimensions were not preserved as requested.");
        if (m.videoIsHDR
            && (textValue(*video, "color_transfer") != m.videoTransfer
                || textValue(*video, "color_primaries") != m.videoColorPrimaries
                || textValue(*video, "color_space") != m.videoColorSpace
                || !textValue(*video, "pix_fmt").value_or(QString()).contains(u"10")))
            refuse("The output did not retain the HDR base-layer color and 10-bit depth. It was not kept.");
        if (o.includeAudio && m.hasAudio) {
            if (audio == nullptr)
                refuse("The output audio track is missing.");
            // Sound a tenth of a second off its picture is plainly seen on lips, and no encoder's priming comes
            // near it; only a picture with frames further apart allows more, up to the duration's tolerance.
            const double syncTolerance = std::min(tolerance, std::max(0.1, 1 / m.frameRate));
            // Where each track should start in the output. A container without start times carries both
            // offsets inside the tracks, which then start together; a picture made at a constant frame rate
            // starts with the output too, since ffmpeg repeats its first frame over a late start.
            const TrackOffsets offsets = trackOffsets(m, o);
            const bool timestamps = carriesStartTimes(outputFormat);
            const double videoStartsAt = timestamps && o.videoCodec != MediaVideoCodec::mpeg2 ? offsets.video : 0.0;
            const double expectedGap = (timestamps ? offsets.audio : 0.0) - videoStartsAt;
            const std::optional<double> audioStart = numberValue(*audio, "start_time");
            const std::optional<double> videoStart = numberValue(*video, "start_time");
            if (audioStart && videoStart && std::abs((*audioStart - *videoStart) - expectedGap) > syncTolerance)
                refuse("The output audio/video timing did not match the source. It was not kept.");
            if (padsAudio(request)) {
                const std::optional<double> uncovered = uncoveredSeconds(*audio);
                if (uncovered && std::abs(*uncovered) > syncTolerance)
                    refuse("The output audio/video timing did not match the source. It was not kept.");
            }
        }
        return;
    }

    if (audio == nullptr)
        refuse("The converted audio track is missing.");
    const std::int64_t rate = o.audioSampleRate > 0 ? o.audioSampleRate : m.audioSampleRate > 0 ? m.audioSampleRate : 48000;
    const std::int64_t channels = o.audioChannels > 0 ? o.audioChannels : m.audioChannels >= 2 ? m.audioChannels : 1;
    if (numberValue(*audio, "sample_rate") != static_cast<double>(rate) || wholeNumber(*audio, "channels") != channels)
        refuse("The encoder could not retain the selected sample rate and channel count. Choose compatible settings; "
               "the output was not kept.");
    if (outputFormat == OutputFormat::mp3 && !o.mp3VariableBitRate
        && numberValue(*audio, "bit_rate") != static_cast<double>(o.audioBitRate))
        refuse("The MP3 encoder could not retain the selected constant bit rate. Choose a lower compatible bit rate; "
               "the output was not kept.");
    if (outputFormat == OutputFormat::wav || outputFormat == OutputFormat::aiff || outputFormat == OutputFormat::alac
        || outputFormat == OutputFormat::flac) {
        const double bits = std::max(numberValue(*audio, "bits_per_sample").value_or(0),
            numberValue(*audio, "bits_per_raw_sample").value_or(0));
        if (bits != static_cast<double>(o.audioBitDepth))
            refuse("The encoder could not retain the selected audio bit depth. The output was not kept.");
    }
}

} // namespace sorvane::MediaConverter

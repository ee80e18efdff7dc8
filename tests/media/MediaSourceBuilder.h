/*
 * Builds in-memory descriptions of media files, so that tests can work on codecs, sizes and
 * colours without a clip on disk. videoInfo, audioInfo and hdrInfo supply the stream details,
 * mediaFile wraps them in a DetectedFile, and mediaRequest adds a format and options to make a
 * whole request.
 */
#pragma once

#include "conversion/ConversionRequest.h"
#include "conversion/DetectedFile.h"
#include "conversion/MediaInfo.h"
#include "media/MediaConverter.h"

#include <QString>

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace sorvane::test {

// A 10-second 1920x1080 25 fps H.264 video with 48 kHz stereo AAC audio, both starting at 0.
inline MediaInfo videoInfo()
{
    MediaInfo info;
    info.duration = 10;
    info.hasVideo = true;
    info.hasAudio = true;
    info.width = 1920;
    info.height = 1080;
    info.audioSampleRate = 48000;
    info.audioChannels = 2;
    info.audioCodec = QStringLiteral("aac");
    info.videoCodec = QStringLiteral("h264");
    info.formatName = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
    // The indexes follow the order of streams in the file: video first, then audio.
    info.videoStreamIndex = 0;
    info.audioStreamIndex = 1;
    info.frameRate = 25;
    info.audioDuration = 10;
    info.videoDuration = 10;
    return info;
}

// A 10-second 44.1 kHz stereo MP3 without video.
inline MediaInfo audioInfo()
{
    // hasVideo is not set here, so mediaFile relies on its default to classify the result as
    // audio.
    MediaInfo info;
    info.duration = 10;
    info.hasAudio = true;
    info.audioSampleRate = 44100;
    info.audioChannels = 2;
    info.audioCodec = QStringLiteral("mp3");
    info.formatName = QStringLiteral("mp3");
    info.audioStreamIndex = 0;
    info.audioDuration = 10;
    return info;
}

// An HDR10 source: PQ transfer over BT.2020 primaries and the non-constant matrix.
inline MediaInfo hdrInfo()
{
    // Size, frame rate, durations and the audio stream stay those of videoInfo; only codec and
    // colour differ.
    MediaInfo info = videoInfo();
    info.videoCodec = QStringLiteral("hevc");
    info.videoIsHDR = true;
    info.videoTransfer = QStringLiteral("smpte2084");
    info.videoColorPrimaries = QStringLiteral("bt2020");
    info.videoColorSpace = QStringLiteral("bt2020nc");
    return info;
}

// The kind follows from info.hasVideo. No formats are offered unless the caller lists them, and a
// file without the wanted format is turned down by MediaFileStore::convert.
inline DetectedFile mediaFile(const MediaInfo& info, const QString& path = QStringLiteral("/media/clip.mov"),
    std::vector<OutputFormat> formats = {})
{
    return DetectedFile(FileUrl::fromPath(path), info.hasVideo ? InputKind::video : InputKind::audio,
        QStringLiteral("Media"), 1000, 1, std::nullopt, std::move(formats), std::nullopt, info);
}

// The file in the request has the default path and an empty format list.
inline ConversionRequest mediaRequest(const MediaInfo& info, OutputFormat format, const MediaOptions& options = {})
{
    ConversionOptions all;
    all.media = options;
    return ConversionRequest{mediaFile(info), format, all};
}

// Every encoder the system relies on, as this ffmpeg lists them.
inline MediaConverter::Capabilities allEncoders()
{
    MediaConverter::Capabilities capabilities;
    capabilities.encoders = {QStringLiteral("libmp3lame"), QStringLiteral("aac"), QStringLiteral("alac"),
        QStringLiteral("flac"), QStringLiteral("pcm_s16le"), QStringLiteral("pcm_s16be"), QStringLiteral("libx264"),
        QStringLiteral("libx265"), QStringLiteral("mpeg4"), QStringLiteral("mpeg2video"), QStringLiteral("libvpx-vp9"),
        QStringLiteral("prores_ks"), QStringLiteral("libopus"), QStringLiteral("mp2")};
    // Enough for the codecs of videoInfo and audioInfo; the hevc of hdrInfo is not among them.
    capabilities.decoders = {QStringLiteral("h264"), QStringLiteral("aac"), QStringLiteral("mp3")};
    return capabilities;
}

} // namespace sorvane::test

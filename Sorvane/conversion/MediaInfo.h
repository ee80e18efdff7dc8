#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace sorvane {

// What inspecting one audio or video file learned about it. A braced list of the fields in declaration
// order (or designated initialisers) builds a value; times are seconds, rates hertz or frames per second.
struct MediaInfo {
    // The longest positive duration reported for the container and its audio and video tracks.
    double duration = 0;
    // A primary video track exists; cover pictures do not count.
    bool hasVideo = false;
    bool hasAudio = false;
    // Displayed size in square pixels after the pixel aspect ratio and a quarter-turn rotation; 0 without video.
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Of the primary audio track; 0 without audio.
    std::int64_t audioSampleRate = 0;
    std::int64_t audioChannels = 0;
    // FFmpeg codec names of the primary tracks.
    std::optional<QString> audioCodec;
    std::optional<QString> videoCodec;
    // FFmpeg's container name list, "media" when none was reported.
    QString formatName;
    // Container stream indices of the primary tracks.
    std::optional<std::int64_t> videoStreamIndex;
    std::optional<std::int64_t> audioStreamIndex;
    // Bits per audio sample as reported, 0 when not reported.
    std::int64_t audioBitDepth = 0;
    // Display rotation in whole degrees, sign kept (-90 is a quarter turn clockwise).
    std::int64_t rotation = 0;
    // A PQ or HLG transfer, or Dolby Vision side data.
    bool videoIsHDR = false;
    // Tracks of the container besides the primary video and audio track.
    std::int64_t additionalTrackCount = 0;
    // FFmpeg colour names ("bt2020", "smpte2084", "bt2020nc").
    std::optional<QString> videoColorPrimaries;
    std::optional<QString> videoTransfer;
    std::optional<QString> videoColorSpace;
    // Average frames per second; 30 when not reported, zero, or without video.
    double frameRate = 30;
    std::optional<double> audioDuration;
    std::optional<double> videoDuration;
    double audioStartTime = 0;
    double videoStartTime = 0;
    // The container is one whose reported duration may be an estimate (raw MP3 or AAC).
    bool durationMayBeEstimated = false;

    // "m:ss" below an hour, "h:mm:ss" from an hour on, rounded to whole seconds with halves away from
    // zero; "Unknown duration" for a duration that is not finite, negative, or not below 2^63 seconds.
    // The digits never depend on the locale.
    QString durationText() const;

    // Field by field; doubles compare as numbers, so a NaN duration makes a value unequal even to itself.
    friend bool operator==(const MediaInfo&, const MediaInfo&) = default;
};

} // namespace sorvane

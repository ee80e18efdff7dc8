#pragma once

#include "conversion/MediaVideoCodec.h"
#include "conversion/MediaVideoResolution.h"

#include <cstdint>

namespace sorvane {

// The audio and video settings of one conversion. MediaOptions{} holds the defaults; a braced list of all
// ten values in declaration order builds any other setting.
struct MediaOptions {
    // Bits per second of MP3, AAC and M4A (AAC) outputs.
    std::int64_t audioBitRate = 192000;
    // Output sample rate in hertz; 0 keeps the source rate.
    std::int64_t audioSampleRate = 0;
    // 0 keeps the source channel count, 1 is mono, 2 stereo.
    std::int64_t audioChannels = 0;
    // Bits per sample of WAV, AIFF, FLAC and Apple Lossless outputs.
    std::int64_t audioBitDepth = 16;
    // MP3 is encoded with a variable bit rate that aims at audioBitRate on average.
    bool mp3VariableBitRate = false;
    MediaVideoCodec videoCodec = MediaVideoCodec::h264;
    // Target average video bit rate in bits per second.
    std::int64_t videoBitRate = 8000000;
    MediaVideoResolution videoResolution = MediaVideoResolution::original;
    // Video outputs keep the source's audio track.
    bool includeAudio = true;
    // Bits per second of the audio track inside video outputs.
    std::int64_t videoAudioBitRate = 192000;

    friend bool operator==(const MediaOptions&, const MediaOptions&) = default;
};

} // namespace sorvane

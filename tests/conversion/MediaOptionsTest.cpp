/*
 * Pins the default media options against a value written out field by field, and checks that
 * equality notices a change in any one of the listed fields.
 */
#include "conversion/MediaOptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sorvane {
namespace {

TEST(MediaOptionsTest, DefaultsEqualTheMemberwiseValue)
{
    // The values follow field order. The audio bit rate comes first and the bit rate for a video's
    // sound comes last, and both default to 192000.
    const MediaOptions memberwise{192000, 0, 0, 16, false, MediaVideoCodec::h264, 8000000,
        MediaVideoResolution::original, true, 192000};
    EXPECT_TRUE(MediaOptions() == memberwise);
}

TEST(MediaOptionsTest, EqualityComparesEveryField)
{
    // Each row must set something other than the default, for example 24 where the default bit
    // depth is 16. A field added later needs a row of its own.
    const std::vector<std::pair<std::string, std::function<void(MediaOptions&)>>> changes = {
        {"audioBitRate", [](MediaOptions& o) { o.audioBitRate = 128000; }},
        {"audioSampleRate", [](MediaOptions& o) { o.audioSampleRate = 48000; }},
        {"audioChannels", [](MediaOptions& o) { o.audioChannels = 2; }},
        {"audioBitDepth", [](MediaOptions& o) { o.audioBitDepth = 24; }},
        {"mp3VariableBitRate", [](MediaOptions& o) { o.mp3VariableBitRate = true; }},
        {"videoCodec", [](MediaOptions& o) { o.videoCodec = MediaVideoCodec::hevc; }},
        {"videoBitRate", [](MediaOptions& o) { o.videoBitRate = 4000000; }},
        {"videoResolution", [](MediaOptions& o) { o.videoResolution = MediaVideoResolution::hd720; }},
        {"includeAudio", [](MediaOptions& o) { o.includeAudio = false; }},
        {"videoAudioBitRate", [](MediaOptions& o) { o.videoAudioBitRate = 96000; }},
    };
    for (const auto& [field, change] : changes) {
        SCOPED_TRACE(field);
        // A new default value for each row keeps earlier changes out of the comparison.
        MediaOptions changed;
        change(changed);
        EXPECT_FALSE(changed == MediaOptions());
    }
}

} // namespace
} // namespace sorvane

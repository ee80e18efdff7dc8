#pragma once

#include "ProgramRun.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include <gtest/gtest.h>

namespace sorvane::test {

// A two-second clip of a black 64x48 picture at 25 frames per second that flashes white for one frame at
// 1.0 s, and a 48 kHz mono beep of a tenth of a second at 1.0 s as well, whose sound starts `delay` seconds
// after the picture: what a player shows and plays at the same moment, on tracks that start apart. The
// container follows the name's extension (H.264 and AAC).
inline void makeFlashAndLateBeepClip(const QString& path, double delay)
{
    const ProgramRun run = runProgram({
        .executable = QStringLiteral("/usr/bin/ffmpeg"),
        .arguments = {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
            QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("color=black:size=64x48:rate=25:duration=2,"
                           "drawbox=enable='between(t,1,1.039)':color=white:t=fill"),
            QStringLiteral("-itsoffset"), QString::number(delay), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("aevalsrc='if(between(t,%1,%2),sin(2*PI*1000*t),0)':s=48000:d=%3")
                .arg(1 - delay)
                .arg(1.1 - delay)
                .arg(2 - delay),
            QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"),
            QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
            QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-y"), path},
        .environment = {QStringLiteral("PATH=/usr/bin:/bin")},
    });
    ASSERT_TRUE(run.outcome.isSuccess()) << run.standardError.toStdString();
}

// When a clip of makeFlashAndLateBeepClip shows its flash and when it plays its beep, in seconds of its own
// timeline as ffmpeg decodes it: the first frame brighter than mid-grey, and the first millisecond of sound
// louder than -30 dBFS. The flash misses when nothing flashes, the beep when nothing sounds.
struct FlashAndBeep {
    std::optional<double> flash;
    std::optional<double> beep;
};

inline std::optional<double> firstAbove(const QString& graph, const QString& entry, double threshold)
{
    const ProgramRun run = runProgram({
        .executable = QStringLiteral("/usr/bin/ffprobe"),
        .arguments = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), graph, QStringLiteral("-show_entries"),
            QStringLiteral("frame=pts_time:frame_tags=") + entry, QStringLiteral("-of"), QStringLiteral("csv=p=0")},
        .environment = {QStringLiteral("PATH=/usr/bin:/bin")},
    });
    EXPECT_TRUE(run.outcome.isSuccess()) << run.standardError.toStdString();
    for (const QByteArray& line : run.standardOutput.split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        bool timeRead = false;
        bool valueRead = false;
        const double time = fields.value(0).toDouble(&timeRead);
        const double value = fields.value(1).toDouble(&valueRead);
        if (timeRead && valueRead && value > threshold)
            return time;
    }
    return std::nullopt;
}

inline FlashAndBeep flashAndBeep(const QString& path)
{
    return {firstAbove(QStringLiteral("movie=") + path + QStringLiteral(",signalstats"),
                QStringLiteral("lavfi.signalstats.YAVG"), 128),
        firstAbove(QStringLiteral("amovie=") + path + QStringLiteral(",asetnsamples=n=48,astats=metadata=1:reset=1"),
            QStringLiteral("lavfi.astats.Overall.RMS_level"), -30)};
}

} // namespace sorvane::test

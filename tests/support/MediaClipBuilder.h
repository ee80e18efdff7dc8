#pragma once

#include "ProgramRun.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace sorvane::test {

// Makes a one-second test clip with ffmpeg's own generators: a 64x48 picture at 25 frames per second
// (unless audioOnly) and a 48 kHz stereo tone, in the container the name's extension selects.
inline void makeClip(const QString& path, const QStringList& codecArguments, bool audioOnly = false)
{
    QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
        QStringLiteral("error")};
    if (!audioOnly)
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("testsrc=size=64x48:rate=25:duration=1");
    arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
              << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=1") << QStringLiteral("-ac")
              << QStringLiteral("2");
    arguments << codecArguments << QStringLiteral("-y") << path;
    const ProgramRun run = runProgram({
        .executable = QStringLiteral("/usr/bin/ffmpeg"),
        .arguments = arguments,
        .environment = {QStringLiteral("PATH=/usr/bin:/bin")},
    });
    ASSERT_TRUE(run.outcome.isSuccess()) << run.standardError.toStdString();
}

// The default video clip: H.264 and AAC in MP4.
inline void makeVideoClip(const QString& path)
{
    makeClip(path, {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                       QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac")});
}

} // namespace sorvane::test

#include "ProgramRun.h"

#include "platform/FileUrl.h"
#include "platform/UniqueFd.h"
#include "TestEnvironment.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>
#include <optional>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The harness converts files the way the application does; these tests give it the paths a user can give
// and the interrupts a user can send, and look at what stays on disk as bytes.
namespace sorvane {
namespace {

using namespace std::chrono_literals;
using Outcome = ChildProcess::Outcome;

const QStringList benchEnvironment = test::programEnvironment();

// The names in a folder as the system holds them (a Qt listing leaves out names that are not UTF-8).
QByteArrayList entriesIn(const QByteArray& folder)
{
    QByteArrayList names;
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.constData()), ::closedir);
    if (!directory)
        return names;
    while (const dirent* entry = ::readdir(directory.get())) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray readAll(const QByteArray& path)
{
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    QByteArray bytes;
    if (!fd)
        return bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd.get(), buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    return bytes;
}

void writeAll(const QByteArray& path, const QByteArray& bytes)
{
    const UniqueFd fd(::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd) << path.toStdString();
    ASSERT_EQ(::write(fd.get(), bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
}

// Arguments are handed over as the bytes of the paths they name (the runner passes such text through whole).
QString argument(const QByteArray& bytes)
{
    return decodeFileName(bytes);
}

test::ProgramRun runTool(const QString& tool, const QStringList& arguments)
{
    return test::runProgram({.executable = tool, .arguments = arguments,
        .environment = {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LC_ALL=C")}});
}

// A second of a tone made by ffmpeg itself; two tones of other pitches have the same duration and format, so
// that only the sound tells which of two inputs an output was made from.
void makeTone(const QByteArray& path, int frequency)
{
    const test::ProgramRun run = runTool(QStringLiteral("/usr/bin/ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), QStringLiteral("sine=frequency=%1:duration=1").arg(frequency), QStringLiteral("-ac"),
            QStringLiteral("1"), QStringLiteral("file:") + argument(path)});
    ASSERT_EQ(run.outcome, Outcome::exit(0)) << run.standardError.toStdString();
}

// The decoded samples of an audio file (FLAC keeps them exactly).
QByteArray samplesOf(const QByteArray& path)
{
    const test::ProgramRun run = runTool(QStringLiteral("/usr/bin/ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
            QStringLiteral("file:") + argument(path), QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ac"),
            QStringLiteral("1"), QStringLiteral("pipe:1")});
    return run.outcome.isSuccess() ? run.standardOutput : QByteArray();
}

class SorvaneBenchPathsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_EQ(::mkdir(path("out").constData(), 0755), 0);
    }
    // QTemporaryDir lists the folder through Qt, which leaves out names that are not UTF-8.
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(encodeFileName(m_folder.path()).toStdString()), ignored);
    }
    QByteArray path(const QByteArray& relative) const { return encodeFileName(m_folder.path()) + '/' + relative; }

    test::ProgramRun convert(const QString& format, const QByteArray& input) const
    {
        return test::runProgram({.executable = QStringLiteral(SORVANE_BENCH_PATH),
            .arguments = {QStringLiteral("convert"), QStringLiteral("--format"), format, QStringLiteral("--out"),
                argument(path("out")), argument(input)},
            .environment = benchEnvironment});
    }

    QTemporaryDir m_folder;
};

// "caf\xe9" is not UTF-8. Decoded the usual way it reads "caf\xef\xbf\xbd", which here names a decoy: the
// file converted and the name published must be the first, byte for byte.
TEST_F(SorvaneBenchPathsTest, aNameThatIsNotUtf8IsConvertedAndPublishedAsItsBytesNotAsItsMisreading)
{
    const QByteArray name("caf\xe9");
    const QByteArray misreading("caf\xef\xbf\xbd");

    writeAll(path(name + ".txt"), "The real words.\n");
    writeAll(path(misreading + ".txt"), "The decoy's words.\n");
    const test::ProgramRun document = convert(QStringLiteral("html"), path(name + ".txt"));
    EXPECT_EQ(document.outcome, Outcome::exit(0)) << document.standardError.toStdString();
    EXPECT_EQ(entriesIn(path("out")), QByteArrayList{name + ".html"});
    const QByteArray html = readAll(path("out/" + name + ".html"));
    EXPECT_TRUE(html.contains("The real words.")) << html.toStdString();
    EXPECT_FALSE(html.contains("decoy"));
    EXPECT_TRUE(document.standardOutput.startsWith("wrote " + name + ".html ")) << document.standardOutput.toStdString();

    // The audio road: identified by ffprobe, converted by ffmpeg and published by rename, each given the bytes.
    makeTone(path(name + ".wav"), 440);
    makeTone(path(misreading + ".wav"), 880);
    const test::ProgramRun audio = convert(QStringLiteral("flac"), path(name + ".wav"));
    EXPECT_EQ(audio.outcome, Outcome::exit(0)) << audio.standardError.toStdString();
    EXPECT_EQ(entriesIn(path("out")), (QByteArrayList{name + ".flac", name + ".html"}));
    const QByteArray converted = samplesOf(path("out/" + name + ".flac"));
    EXPECT_FALSE(converted.isEmpty());
    EXPECT_TRUE(converted == samplesOf(path(name + ".wav"))) << "the output holds another file's sound";
}

// With lnk -> sub/deep, "lnk/../x.wav" is sub/x.wav to the kernel but x.wav as tidied text. Both exist; the
// one converted must be the kernel's, and its output goes beside it.
TEST_F(SorvaneBenchPathsTest, aPathThroughALinkedFolderAndDotDotConvertsTheFileTheKernelNames)
{
    ASSERT_EQ(::mkdir(path("sub").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(path("sub/deep").constData(), 0755), 0);
    ASSERT_EQ(::symlink("sub/deep", path("lnk").constData()), 0);
    makeTone(path("sub/x.wav"), 440);
    makeTone(path("x.wav"), 880);

    const test::ProgramRun run = convert(QStringLiteral("flac"), path("lnk/../x.wav"));
    EXPECT_EQ(run.outcome, Outcome::exit(0)) << run.standardError.toStdString();
    const QByteArray converted = samplesOf(path("out/x.flac"));
    EXPECT_FALSE(converted.isEmpty());
    EXPECT_TRUE(converted == samplesOf(path("sub/x.wav"))) << "the output holds the tidied path's sound";

    // Identification reads the same file: its byte count is the kernel's file's.
    const test::ProgramRun identified = test::runProgram({.executable = QStringLiteral(SORVANE_BENCH_PATH),
        .arguments = {QStringLiteral("identify"), argument(path("lnk/../x.wav"))}, .environment = benchEnvironment});
    struct stat real {};
    ASSERT_EQ(::stat(path("sub/x.wav").constData(), &real), 0);
    EXPECT_TRUE(identified.standardOutput.contains(" bytes=" + QByteArray::number(qint64(real.st_size)) + ' '))
        << identified.standardOutput.toStdString();
}

// The processes, other than this one and the one left out, whose command line holds the text; a leftover
// ffmpeg shows here by the unique path of its input.
std::vector<pid_t> processesMentioning(const QByteArray& text, pid_t leftOut = -1)
{
    std::vector<pid_t> found;
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    while (const dirent* entry = proc ? ::readdir(proc.get()) : nullptr) {
        bool numeric = false;
        const pid_t pid = QByteArray(entry->d_name).toInt(&numeric);
        if (!numeric || pid == ::getpid() || pid == leftOut)
            continue;
        if (readAll("/proc/" + QByteArray::number(pid) + "/cmdline").contains(text))
            found.push_back(pid);
    }
    return found;
}

// A video that takes ffmpeg a while to convert to HEVC, so that a signal lands while it runs.
void makeSlowClip(const QByteArray& path)
{
    const test::ProgramRun run = runTool(QStringLiteral("/usr/bin/ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), QStringLiteral("testsrc2=size=1280x720:rate=30:duration=10"), QStringLiteral("-c:v"),
            QStringLiteral("mpeg4"), QStringLiteral("-q:v"), QStringLiteral("6"), QStringLiteral("file:") + argument(path)});
    ASSERT_EQ(run.outcome, Outcome::exit(0)) << run.standardError.toStdString();
}

// Whether the harness has reported a converting fraction past zero, which it does once ffmpeg is at work.
bool conversionHasBegun(const QByteArray& printed)
{
    for (const QByteArray& line : printed.split('\n')) {
        if (line.startsWith("progress ") && !line.startsWith("progress 0.000 ") && line.contains("\"Converting 1 of 1"))
            return true;
    }
    return false;
}

struct Interrupt {
    const char* name;
    int signalNumber;
    // Ctrl-C in a terminal reaches the whole group: ffmpeg gets the signal too.
    bool toTheChildToo;
};

class SorvaneBenchInterruptTest : public SorvaneBenchPathsTest, public testing::WithParamInterface<Interrupt> {};

TEST_P(SorvaneBenchInterruptTest, stopsItsChildTakesBackWhatItWroteAndExitsWith128AndTheSignal)
{
    const Interrupt interrupt = GetParam();
    const QByteArray input = path("slow clip.mp4");
    makeSlowClip(input);
    ChildProcess bench = ChildProcess::launch({.executable = QStringLiteral(SORVANE_BENCH_PATH),
        .arguments = {QStringLiteral("convert"), QStringLiteral("--format"), QStringLiteral("mp4"), QStringLiteral("--video-codec"),
            QStringLiteral("hevc"), QStringLiteral("--out"), argument(path("out")), argument(input)},
        .environment = benchEnvironment});

    // The first progress past zero says ffmpeg is converting into the hidden folder.
    QByteArray printed;
    std::array<char, 4096> buffer{};
    PipeReader* const pipes[] = {&bench.standardOutput()};
    while (!conversionHasBegun(printed)) {
        const auto drained = bench.standardOutput().drain(buffer, [&](std::span<const char> chunk) {
            printed.append(chunk.data(), static_cast<qsizetype>(chunk.size()));
        });
        ASSERT_NE(drained, PipeReader::DrainResult::EndOfFile) << "the conversion ended before it could be interrupted: "
                                                               << printed.toStdString();
        PipeReader::poll(pipes, 100ms);
    }
    const std::vector<pid_t> converting = processesMentioning(input, bench.pid());
    ASSERT_EQ(converting.size(), 1u) << "ffmpeg is not running on the input";
    if (interrupt.toTheChildToo)
        ::kill(converting.front(), interrupt.signalNumber);
    ::kill(bench.pid(), interrupt.signalNumber);

    const test::ProgramRun ended = test::runToEnd(bench);
    EXPECT_EQ(ended.outcome, Outcome::exit(128 + interrupt.signalNumber)) << ended.standardError.toStdString();
    EXPECT_TRUE(processesMentioning(input).empty()) << "ffmpeg outlived the harness";
    EXPECT_TRUE(entriesIn(path("out")).isEmpty()) << entriesIn(path("out")).join(' ').toStdString();
    for (const pid_t leftover : processesMentioning(input))
        ::kill(leftover, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Signals, SorvaneBenchInterruptTest,
    testing::Values(Interrupt{"terminate", SIGTERM, false}, Interrupt{"interrupt", SIGINT, false},
        Interrupt{"interruptTheGroup", SIGINT, true}),
    [](const testing::TestParamInfo<Interrupt>& row) { return std::string(row.param.name); });

} // namespace
} // namespace sorvane

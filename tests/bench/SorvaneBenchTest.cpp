/*
 * Runs the sorvane-bench executable as a child process and checks what a caller can observe: the
 * exit code, both output streams and the files left behind. Each test starts with its own
 * temporary folder holding notes.xyz, whose contents match no known format, and an empty out
 * folder. The tests pass argument lists through runBench and compare the decoded result. They
 * expect exit code 2 for a bad command line, 1 for an input that cannot be identified and 0 for a
 * finished conversion.
 */
#include "ProgramRun.h"
#include "TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace sorvane {
namespace {

struct BenchRun {
    ChildProcess::Outcome outcome;
    QString standardOutput;
    QString standardError;
};

// The path macro must expand to a string literal, because QStringLiteral is evaluated at compile
// time.
BenchRun runBench(const QStringList& arguments)
{
    const test::ProgramRun run = test::runProgram({.executable = QStringLiteral(SORVANE_BENCH_PATH),
                                                   .arguments = arguments,
                                                   .environment = test::programEnvironment()});
    // Filled in field order. Both texts are QStrings, so swapping them would still compile and
    // every stream check would look at the wrong one.
    return {run.outcome, QString::fromUtf8(run.standardOutput), QString::fromUtf8(run.standardError)};
}

class SorvaneBenchTest : public testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs against a
    // half-prepared folder. The QFile closes when it leaves scope, which flushes the bytes to disk
    // before a child process reads them.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        QFile notes(path(QStringLiteral("notes.xyz")));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("\x01\x02 no known format");
        ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("out")));
    }
    QString path(const QString& name) const { return m_folder.filePath(name); }

    // GoogleTest builds a new fixture for each test, so files written by one test are not seen by
    // another. The folder is deleted with the fixture.
    QTemporaryDir m_folder;
};

TEST_F(SorvaneBenchTest, RejectsBadArgumentsWithTheUsageLine)
{
    const QString file = path(QStringLiteral("notes.xyz"));
    const QString out = path(QStringLiteral("out"));
    // Apart from the first three, each row is a convert command with one thing wrong. Values are
    // matched strictly: PNG and Layout fail for their capitals, 0 is no valid dpi, and 1,5 fails
    // as a quality because of its comma. The row ending in the out folder has no input file left
    // once --out has taken its value.
    const QStringList badCommandLines[] = {
        {},
        {QStringLiteral("frobnicate")},
        {QStringLiteral("identify")},
        {QStringLiteral("convert"), QStringLiteral("--out"), out, file},                                 // no format
        {QStringLiteral("convert"), QStringLiteral("--format"), QStringLiteral("PNG"), QStringLiteral("--out"), out, file},
        {QStringLiteral("convert"), QStringLiteral("--format"), QStringLiteral("png"), file},           // no folder
        {QStringLiteral("convert"), QStringLiteral("--format"), QStringLiteral("png"), QStringLiteral("--out"), out},
        {QStringLiteral("convert"), QStringLiteral("--format"), QStringLiteral("png"), QStringLiteral("--dpi"),
         QStringLiteral("0"), QStringLiteral("--out"), out, file},
        {QStringLiteral("convert"), QStringLiteral("--format"), QStringLiteral("png"), QStringLiteral("--quality"),
         QStringLiteral("1,5"), QStringLiteral("--out"), out, file},
        {QStringLiteral("convert"), QStringLiteral("--format"), QStringLiteral("docx"), QStringLiteral("--word-mode"),
         QStringLiteral("Layout"), QStringLiteral("--out"), out, file},
        {QStringLiteral("convert"), QStringLiteral("--format"), QStringLiteral("png"), QStringLiteral("--colour"),
         QStringLiteral("--out"), out, file},
    };
    for (const QStringList& arguments : badCommandLines) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const BenchRun run = runBench(arguments);
        EXPECT_EQ(run.outcome, ChildProcess::Outcome::exit(2));
        // Only the first usage line is pinned, so the lines after it can change without touching
        // this test.
        EXPECT_TRUE(run.standardError.startsWith(QStringLiteral("usage: sorvane-bench identify FILE...\n")));
        EXPECT_TRUE(run.standardOutput.isEmpty());
    }
}

TEST_F(SorvaneBenchTest, ReportsIdentificationFailuresWithTheirSentence)
{
    struct Case {
        QString file;
        QString error;
    };
    // The expected sentences name the input by its last path component, not by the full path that
    // was passed in.
    const Case cases[] = {
        {path(QStringLiteral("out")), QStringLiteral("Choose a readable file rather than a folder: out.\n")},
        {path(QStringLiteral("notes.xyz")),
         QStringLiteral("notes.xyz is not a supported image, document, audio, or video file. Its contents could not be "
                        "identified safely.\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Both commands must report the identical sentence, so identification has to fail the same
        // way whether or not a conversion was asked for.
        for (const QStringList& arguments :
             {QStringList{QStringLiteral("identify"), c.file},
              QStringList{QStringLiteral("convert"), QStringLiteral("--format"), QStringLiteral("txt"),
                          QStringLiteral("--out"), path(QStringLiteral("out")), c.file}}) {
            const BenchRun run = runBench(arguments);
            EXPECT_EQ(run.outcome, ChildProcess::Outcome::exit(1));
            EXPECT_EQ(run.standardError, c.error);
            EXPECT_TRUE(run.standardOutput.isEmpty());
        }
    }
    // Nothing was written for the failed conversions.
    EXPECT_TRUE(QDir(path(QStringLiteral("out"))).isEmpty());
}

TEST_F(SorvaneBenchTest, PublishesIntoTheFolderUnderFreeNamesAsTheApplicationDoes)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(10, 120, 200));
    ASSERT_TRUE(image.save(path(QStringLiteral("photo.png")), "PNG"));
    const QString out = path(QStringLiteral("out"));
    const QStringList arguments{QStringLiteral("convert"), QStringLiteral("--format"), QStringLiteral("jpeg"),
        QStringLiteral("--out"), out, path(QStringLiteral("photo.png"))};

    // The second run finds the first output's name taken and publishes beside it.
    for (const QString& expected : {QStringLiteral("photo.jpg"), QStringLiteral("photo (1).jpg")}) {
        const BenchRun run = runBench(arguments);
        EXPECT_EQ(run.outcome, ChildProcess::Outcome::exit(0)) << run.standardError.toStdString();
        // The space after the name is part of the prefix, so a longer name that merely begins with
        // photo.jpg does not match.
        EXPECT_TRUE(run.standardOutput.startsWith(QStringLiteral("wrote ") + expected + u' '))
            << run.standardOutput.toStdString();
        const QFileInfo written(out + u'/' + expected);
        // The mask keeps three permission bits and all of them must be clear. The owner's bits are
        // masked out and do not affect the result.
        EXPECT_EQ(written.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), QFile::Permissions());
    }
    // Two files show that the second run did not overwrite the first output and left no other
    // visible file.
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 2);
}

} // namespace
} // namespace sorvane

// The headless harness answers for documents: sorvane-bench identify and convert go through the document
// converter, as the application will.

#include "documents/RtfReader.h"
#include "DocumentTestFiles.h"
#include "ProgramRun.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// Runs the built harness as a child process, so these tests see just its exit outcome and the
// bytes it prints. The binary is found through SORVANE_BINARY_DIR, which has to be set when the
// tests run.
test::ProgramRun runHarness(const QStringList& arguments)
{
    const QString harness = QString::fromLocal8Bit(qgetenv("SORVANE_BINARY_DIR")) + QStringLiteral("/bin/sorvane-bench");
    return test::runProgram({.executable = harness, .arguments = arguments,
        .environment = test::programEnvironment()});
}

TEST(DocumentConverterHarness, IdentifiesDocuments)
{
    const test::DocumentTestFiles files;
    const FileUrl text = files.write(QStringLiteral("notes.txt"), "plain words");
    // The order of the paths matters: the checks below read the answers by position, one output
    // line per input.
    const test::ProgramRun run = runHarness({QStringLiteral("identify"), text.path(),
        test::fixturePath(QStringLiteral("documents/report.rtf")), test::fixturePath(QStringLiteral("documents/report.docx")),
        test::fixturePath(QStringLiteral("documents/report.doc")), test::fixturePath(QStringLiteral("pdf/report.pdf"))});
    EXPECT_TRUE(run.outcome.isSuccess()) << run.standardError.constData();
    const QStringList lines = QString::fromUtf8(run.standardOutput).split(u'\n', Qt::SkipEmptyParts);
    // An assertion rather than an expectation, because the indexing below needs all five lines.
    ASSERT_EQ(lines.size(), 5);
    // "plain words" is 5 + 1 + 5 = 11 bytes, and txt is absent from the formats because it is the
    // input's own.
    EXPECT_EQ(lines[0], QStringLiteral("kind=text type=\"Plain Text\" pages=1 bytes=11 formats=docx,pdf,rtf,html"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("kind=rtf type=\"Rich Text (RTF)\" pages=1 ")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("formats=docx,pdf,html,txt")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("kind=word type=\"Word Document (DOCX)\"")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("kind=word type=\"Word Document (DOC)\"")));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("kind=pdf type=\"PDF\" pages=2 ")));
}

TEST(DocumentConverterHarness, ConvertsADocumentIntoTheFolder)
{
    const test::DocumentTestFiles files;
    // The folder given to --out exists before the run, so the test covers writing into an existing
    // folder.
    QDir(files.folder().path()).mkdir(QStringLiteral("out"));
    const FileUrl html = files.write(QStringLiteral("page.html"), "<p>Hello <b>harness</b></p>");
    const test::ProgramRun run = runHarness({QStringLiteral("convert"), QStringLiteral("--format"), QStringLiteral("rtf"),
        QStringLiteral("--out"), files.url(QStringLiteral("out")).path(), html.path()});
    EXPECT_TRUE(run.outcome.isSuccess()) << run.standardError.constData();
    // The output name keeps the input's base name and takes the new extension: page.html becomes
    // page.rtf.
    EXPECT_TRUE(run.standardOutput.startsWith("wrote page.rtf "));
    QFile written(files.url(QStringLiteral("out/page.rtf")).path());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Reading the file back compares the text alone, so the test does not depend on the exact RTF
    // markup.
    EXPECT_EQ(RtfReader::read(written.readAll()).text->toPlainText(), QStringLiteral("Hello harness"));
}

} // namespace
} // namespace sorvane

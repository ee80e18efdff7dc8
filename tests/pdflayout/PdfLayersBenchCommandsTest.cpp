// The harness commands that print a page's text lines and write its graphics layer, run as the benchmark and
// the next converters' checks run them.

#include "PdfTools.h"
#include "ProgramRun.h"
#include "TestEnvironment.h"
#include "TextPdfBuilder.h"

#include <gtest/gtest.h>

namespace {

sorvane::test::ProgramRun bench(const QStringList& arguments)
{
    return sorvane::test::runProgram({.executable = QStringLiteral(SORVANE_BENCH_PATH), .arguments = arguments,
                                      .environment = sorvane::test::programEnvironment()});
}

TEST(PdfLayersBenchCommandsTest, PrintsLinesAndWritesALayerWithoutText)
{
    PdfTools tools;
    TextPdfBuilder builder;
    // A grey bar painted before the text, away from it, stays in the layer.
    builder.extraContent = "0.5 g 72 600 200 10 re f\n";
    const QByteArray pdf = builder.build({{72, 700, 24, "minimum"}});
    const QString input = tools.write(QStringLiteral("page.pdf"), pdf);

    const sorvane::test::ProgramRun lines = bench({QStringLiteral("lines"), input, QStringLiteral("1")});
    ASSERT_TRUE(lines.outcome.isSuccess()) << lines.standardError.toStdString();
    EXPECT_TRUE(lines.standardOutput.startsWith("x=72.000 y=694.336 baseline=700.000 width="));
    EXPECT_TRUE(lines.standardOutput.endsWith(" font=\"ABCDEF+DejaVuSans\" family=\"DejaVu Sans\" size=24.000 "
                                              "text=\"minimum\"\n"))
        << lines.standardOutput.toStdString();

    const sorvane::test::ProgramRun graphics =
        bench({QStringLiteral("graphics"), input, QStringLiteral("1"), QStringLiteral("--out"), tools.path({})});
    ASSERT_TRUE(graphics.outcome.isSuccess()) << graphics.standardError.toStdString();
    const QByteArray layer = tools.read(QStringLiteral("page-1-graphics.pdf"));
    EXPECT_TRUE(tools.passesQpdfCheck(layer));
    // The text is gone; the bar's grey (128) is the darkest that is left.
    EXPECT_LT(tools.darkestGrey(pdf), 100);
    EXPECT_EQ(tools.darkestGrey(layer), 128);

    const sorvane::test::ProgramRun missing = bench({QStringLiteral("lines"), input, QStringLiteral("2")});
    EXPECT_EQ(missing.outcome, sorvane::ChildProcess::Outcome::exit(1));
    EXPECT_EQ(missing.standardError, "A selected PDF page is unreadable.\n");
    EXPECT_EQ(bench({QStringLiteral("lines"), input, QStringLiteral("0")}).outcome,
              sorvane::ChildProcess::Outcome::exit(2));
}

} // namespace

/*
 * Runs HTML to RTF conversion through its external tool, using both the real tool and small shell
 * scripts that fail, stall or record their arguments. The fixture points TMPDIR at a folder of its
 * own, so each conversion test can end by checking that nothing was left there, whether the
 * conversion succeeded, failed, ran out of time or was canceled. Scripts and the files they write
 * go to a second folder, which keeps them out of that check. A page full of references is
 * converted while a loopback socket watches for connections. The remaining tests call the tool
 * directly with good and bad arguments, and check the quiet removal of files and folders.
 */
#include "documents/DocumentConverter.h"

#include "documents/DocumentConverterSteps.h"
#include "documents/RtfReader.h"
#include "DocumentTestFiles.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "ProgramRun.h"
#include "TestEnvironment.h"
#include "TextTableCells.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace sorvane {
namespace {

// A missed deadline and a cancellation both end in this one sentence, so two tests share it.
const QString tookTooLong =
    QStringLiteral("The HTML conversion took too long or was canceled. Simplify the document and try again.");

// Each test gets a temporary directory of its own, so that what the conversion leaves there can be seen.
class DocumentConverterHtmlToRtf : public testing::Test {
protected:
    // The fixture's members are constructed before SetUp runs, so the folder's path is already
    // known here. The variable belongs to the whole process, which is why the old value is kept
    // for TearDown.
    void SetUp() override
    {
        m_previous = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_temporary.folder().path()));
    }
    void TearDown() override { qputenv("TMPDIR", m_previous); }

    // Hidden entries are asked for explicitly because QDir leaves them out by default, and a
    // leftover whose name starts with a dot would go unnoticed.
    QStringList leftInTemporary() const
    {
        return QDir(m_temporary.folder().path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // A stand-in tool written as a shell script.
    FileUrl script(const QString& name, const QByteArray& body) const
    {
        // The interpreter line is added here, so a body holds only commands and brings its own
        // line ends.
        const FileUrl url = m_tools.write(name, "#!/bin/sh\n" + body);
        // The script is started by its path, which needs the execute permission for the owner.
        QFile::setPermissions(url.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return url;
    }

    test::DocumentTestFiles m_temporary;
    // Kept apart from m_temporary, so that scripts, recorded arguments and process numbers never
    // count as leftovers.
    test::DocumentTestFiles m_tools;
    QByteArray m_previous;
};

// Gives the message of a ConversionError, or a null string when the conversion succeeds, so an
// unexpected success fails the comparison with the expected sentence. Other exceptions, such as
// the std::system_error for a tool that cannot be started, pass through to the test.
QString conversionError(const QByteArray& html, const DocumentConverter::HtmlConversionTool& tool)
{
    try {
        DocumentConverter::convertHTMLToRTF(html, tool);
    } catch (const ConversionError& error) {
        return error.message();
    }
    return QString();
}

TEST_F(DocumentConverterHtmlToRtf, ConvertsWithTheBundledTool)
{
    // With no second argument the converter picks its default tool. The page declares no character
    // set, so "Größe" also checks that the bytes are taken as UTF-8.
    const QByteArray rtf = DocumentConverter::convertHTMLToRTF(
        "<html><body><h1>Title</h1><p>Some <b>bold</b> and <i>Größe</i></p><table><tr><td>a</td><td>b</td></tr>"
        "</table></body></html>");
    const AttributedDocument document = RtfReader::read(rtf);
    const QString text = document.text->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Title")));
    EXPECT_TRUE(text.contains(QStringLiteral("Some bold and Größe")));
    // The table stays a table of one row and two cells.
    QTextTable* table = test::onlyTable(*document.text);
    // The checks below dereference the pointer, so the test has to stop here when the document
    // does not hold the expected table.
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 1);
    EXPECT_EQ(table->columns(), 2);
    EXPECT_EQ(test::cellText(*table, 0, 1), QStringLiteral("b"));
    // The heading keeps its larger size.
    EXPECT_GT(document.text->begin().begin().fragment().charFormat().fontPointSize(), 12);
    EXPECT_TRUE(leftInTemporary().isEmpty());
}

TEST_F(DocumentConverterHtmlToRtf, PassesTheElevenArgumentsAndReadsTheOutputFile)
{
    const FileUrl arguments = m_tools.url(QStringLiteral("arguments"));
    // The script writes its arguments one per line and then copies argument 11, the input, to
    // argument 10, the output. The braces are needed because the shell reads $11 as $1 followed by
    // the digit 1. What the conversion returns is therefore exactly the input, which shows that
    // the result is read from the output file.
    const FileUrl tool = script(QStringLiteral("tool"),
        "printf '%s\\n' \"$@\" > '" + QFile::encodeName(arguments.path()) + "'\n"
        "cp \"${11}\" \"${10}\"\n");
    const QByteArray rtf = DocumentConverter::convertHTMLToRTF("{\\rtf1 copied}", {.executable = tool.path()});
    EXPECT_EQ(rtf, "{\\rtf1 copied}");
    QFile file(arguments.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The last line end would otherwise give an empty twelfth part.
    const QStringList passed = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(passed.size(), 11);
    // The first nine arguments are fixed and compared as a whole. The last two are paths inside a
    // working folder, so just their endings and the folder's prefix are checked.
    EXPECT_EQ(passed.mid(0, 9).join(u' '), QStringLiteral("-convert rtf -format html -noload -nostore -timeout 5 -output"));
    EXPECT_TRUE(passed[9].endsWith(QStringLiteral("/output.rtf")));
    EXPECT_TRUE(passed[10].endsWith(QStringLiteral("/input.html")));
    EXPECT_TRUE(passed[9].contains(QStringLiteral("/SRN-HTML-")));
    EXPECT_TRUE(leftInTemporary().isEmpty());
}

TEST_F(DocumentConverterHtmlToRtf, ReportsAFailingTool)
{
    const FileUrl tool = script(QStringLiteral("failing"), "exit 3\n");
    // A tool that runs but exits with a status other than zero gives a message meant for the user.
    // An executable that does not exist is a system error instead, checked further down.
    EXPECT_EQ(conversionError("<p>x</p>", {.executable = tool.path()}),
        QStringLiteral("This HTML document could not be converted locally."));
    EXPECT_TRUE(leftInTemporary().isEmpty());
    EXPECT_THROW(DocumentConverter::convertHTMLToRTF("<p>x</p>", {.executable = m_tools.url(QStringLiteral("none")).path()}),
        std::system_error);
    EXPECT_TRUE(leftInTemporary().isEmpty());
}

TEST_F(DocumentConverterHtmlToRtf, KillsAndReapsAToolThatIgnoresTermination)
{
    // The shell writes its own process number, and exec keeps that number, so the file names the
    // very process that sleeps.
    const FileUrl pidFile = m_tools.url(QStringLiteral("pid"));
    // The ignored signal stays ignored across exec, so only SIGKILL ends the sleeping tool.
    const FileUrl tool = script(QStringLiteral("stubborn"),
        "echo $$ > '" + QFile::encodeName(pidFile.path()) + "'\ntrap '' TERM\nexec sleep 60\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(conversionError("<p>x</p>", {.executable = tool.path(), .deadline = std::chrono::milliseconds(300)}),
        tookTooLong);
    // The tool would sleep for 60 seconds. Staying under 10 proves that it was ended and not
    // waited for, while leaving ample room beyond the 300 ms deadline on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    QFile file(pidFile.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t pid = static_cast<pid_t>(file.readAll().trimmed().toInt());
    // toInt gives 0 for text that is no number, and kill with 0 addresses the caller's own process
    // group, so the test stops before that call.
    ASSERT_GT(pid, 0);
    // Reaped, not merely killed: no process (not even a zombie) has the number any more.
    EXPECT_EQ(::kill(pid, 0), -1);
    // Signal 0 delivers nothing and just asks whether the process can be signalled. ESRCH says
    // that there is no such process, where EPERM would mean that one exists.
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(leftInTemporary().isEmpty());
}

TEST_F(DocumentConverterHtmlToRtf, EndsTheToolWhenTheTaskIsCancelled)
{
    // With exec the sleeping program replaces the shell, so ending the tool's process ends the
    // sleep too and no child is left running.
    const FileUrl tool = script(QStringLiteral("slow"), "exec sleep 60\n");
    std::stop_source source;
    // convertHTMLToRTF takes no stop token. The scope is what makes this one known to the
    // conversion, so it has to be in place before the call.
    const CancellationScope scope(source.get_token());
    std::thread canceller([&source] {
        // The pause lets the conversion get under way first, so that the stop request arrives
        // while the tool sleeps.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        source.request_stop();
    });
    EXPECT_EQ(conversionError("<p>x</p>", {.executable = tool.path()}), tookTooLong);
    // The thread uses source by reference and a std::thread must not be destroyed while joinable,
    // so it is joined before either goes out of scope.
    canceller.join();
    EXPECT_TRUE(leftInTemporary().isEmpty());
}

// A listening socket on the loopback interface that counts who connects.
class Listener {
public:
    Listener()
    {
        // Non-blocking, so that wasContacted can ask for a connection and return at once when
        // there is none.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // The port stays 0, which lets the system choose a free one. getsockname then fills in the
        // chosen number, so parallel runs do not compete for a fixed port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 16) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(m_fd); }
    int port() const { return m_port; }
    // The system completes connections to a listening socket on its own and queues them, so asking
    // once after the conversion also finds a contact made earlier. Each call takes one connection
    // off the queue, so a second call may answer differently.
    bool wasContacted() const
    {
        const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            ::close(connection);
            return true;
        }
        return false;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

TEST_F(DocumentConverterHtmlToRtf, AConvertedPageLoadsNothingItNames)
{
    const Listener listener;
    // A reference to a local file makes no connection, so the marker text in this file is what
    // would betray that it was read into the result.
    const FileUrl secret = m_tools.write(QStringLiteral("secret.css"), "p { color: red } /* SECRET-FILE-CONTENT */");
    const QByteArray address = "http://127.0.0.1:" + QByteArray::number(listener.port());
    const QByteArray file = "file://" + QFile::encodeName(secret.path());
    // Each network reference has a path of its own, which helps to tell them apart when one is
    // followed. An example of the forms that rebuild themselves: taking "<img>" out of "<im<img>g
    // src=" leaves "<img src=", a complete loading tag.
    const QByteArray page =
        "<html><head><link rel=stylesheet href=\"" + address + "/a.css\"><link rel=stylesheet href=\"" + file
        + "\"><style>@import url(" + address + "/b.css); p { background: url(" + address
        + "/c.png) }</style><base href=\"" + address + "/\"></head><body>"
        "<p>Visible text</p><img src=\"" + address + "/d.png\"><img src=\"" + file + "\">"
        "<img SRC = " + address + "/e.png><p style=\"background-image:url('" + address + "/f.png')\">g</p>"
        "<iframe src=\"" + address + "/h\"></iframe><object data=\"" + file + "\"></object>"
        "<svg><image href=\"" + address + "/i.png\"/></svg><p onclick=\"fetch('" + address + "')\">j</p>"
        "<!-- <img src=\"" + address + "/k.png\"> --><video poster=\"" + address + "/l.png\"></video>"
        "<table background=\"" + address + "/m.png\"><tr><td>cell</td></tr></table>"
        // Forms that the single pass of each replacement puts back together: removing the inner tag or the
        // style attribute rebuilds a loading tag or attribute after its own pass has run.
        "<table backgr style=\"x:javascript:y\"ound=" + address + "/n.png><tr><td>o</td></tr></table>"
        "<im<img>g src=" + address + "/p.png><li<link>nk rel=stylesheet hr<!-- -->ef=" + address + "/q.css>"
        "<scr<script></script>ipt>document.write('r')</script><body background=" + address + "/s.png>"
        "<td style=\"x:file:x\" s style=\"y:data:y\"tyle=\"background-image:url(" + address + "/t.png)\">u</td>"
        "</body></html>";
    // The page goes through identify and convert, as a user's file would, so any preparation ahead
    // of the tool is part of what is tested.
    const FileUrl url = m_tools.write(QStringLiteral("page.html"), page);
    const DetectedFile detected = DocumentConverter::identify(url).value();
    const ConversionArtifact rtf = DocumentConverter::convert({detected, OutputFormat::rtf, {}}).at(0);
    // Without this check an empty result would pass the ones below, since it contains no marker
    // and contacts nobody.
    EXPECT_TRUE(RtfReader::read(rtf.data).text->toPlainText().contains(QStringLiteral("Visible text")));
    EXPECT_FALSE(rtf.data.contains("SECRET-FILE-CONTENT"));
    EXPECT_FALSE(listener.wasContacted());
    EXPECT_TRUE(leftInTemporary().isEmpty());
}

TEST_F(DocumentConverterHtmlToRtf, TheToolAcceptsOnlyTheConvertersCall)
{
    const QString tool = DocumentConverter::HtmlConversionTool::htmlConversionToolPath();
    const FileUrl input = m_tools.write(QStringLiteral("in.html"), "<p>call</p>");
    const QString output = m_tools.url(QStringLiteral("out.rtf")).path();
    const QStringList call{QStringLiteral("-convert"), QStringLiteral("rtf"), QStringLiteral("-format"),
        QStringLiteral("html"), QStringLiteral("-noload"), QStringLiteral("-nostore"), QStringLiteral("-timeout"),
        QStringLiteral("5"), QStringLiteral("-output"), output, input.path()};
    // The refused calls are no arguments at all, ten with the input missing, twelve with one too
    // many, and eleven with one changed word. replaceInStrings changes the list it is called on,
    // hence the copy of call.
    const std::vector<QStringList> refused{{}, call.mid(0, 10), call + QStringList{QStringLiteral("extra")},
        QStringList(call).replaceInStrings(QStringLiteral("-noload"), QStringLiteral("-load"))};
    for (const QStringList& arguments : refused) {
        const test::ProgramRun run = test::runProgram({.executable = tool, .arguments = arguments,
            .environment = test::programEnvironment()});
        EXPECT_FALSE(run.outcome.isSuccess());
        // This works because nothing has written the output yet. The accepted call therefore has
        // to come last.
        EXPECT_FALSE(QFile::exists(output));
    }
    // The arguments have the right form here and only the input file is absent, which must also
    // end in failure.
    const test::ProgramRun missing = test::runProgram({.executable = tool,
        .arguments = call.mid(0, 10) + QStringList{m_tools.url(QStringLiteral("missing.html")).path()},
        .environment = test::programEnvironment()});
    EXPECT_FALSE(missing.outcome.isSuccess());
    const test::ProgramRun run = test::runProgram({.executable = tool, .arguments = call,
        .environment = test::programEnvironment()});
    EXPECT_TRUE(run.outcome.isSuccess());
    QFile written(output);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(RtfReader::read(written.readAll()).text->toPlainText(), QStringLiteral("call"));
}

TEST(DocumentConverterRemoveItemQuietly, RemovesFilesAndFoldersAndIgnoresFailures)
{
    const test::DocumentTestFiles files;
    const FileUrl file = files.write(QStringLiteral("file"), "x");
    DocumentConverter::removeItemQuietly(file);
    EXPECT_FALSE(QFile::exists(file.path()));
    QDir(files.folder().path()).mkpath(QStringLiteral("folder/inner"));
    const FileUrl kept = files.write(QStringLiteral("kept"), "x");
    // The link inside the folder points to a file outside it. Removing the folder must delete the
    // link itself and leave its target alone, which the check on the kept file confirms.
    QFile::link(kept.path(), files.url(QStringLiteral("folder/inner/link")).path());
    DocumentConverter::removeItemQuietly(files.url(QStringLiteral("folder")));
    EXPECT_FALSE(QFile::exists(files.url(QStringLiteral("folder")).path()));
    EXPECT_TRUE(QFile::exists(kept.path()));
    DocumentConverter::removeItemQuietly(files.url(QStringLiteral("missing")));
}

} // namespace
} // namespace sorvane

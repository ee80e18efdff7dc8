/*
 * Runs the built program as a separate process and checks its exit codes, its error output and the
 * settings it leaves behind. The fixture gives a test its own temporary home, so the process from
 * startFirst and those from later share one runtime folder and therefore one socket. In the
 * hand-over test startFirst has to come first, because a start can hand its request over only once
 * another instance listens.
 */
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace sorvane;

namespace {

QString programPath()
{
    return qEnvironmentVariable("SORVANE_BINARY_DIR") + QStringLiteral("/bin/sorvane");
}

// The real program, offscreen, with a runtime folder, a home and settings of its own.
class ProgramEntry : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("runtime")));
        // The program uses no socket in a folder that others may enter, so the mode is set
        // outright, whatever the umask gave.
        ASSERT_EQ(::chmod(QFile::encodeName(runtimeFolder()).constData(), 0700), 0);
        environment = {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("HOME=") + home.path(),
            QStringLiteral("XDG_CONFIG_HOME=") + home.filePath(QStringLiteral("config")),
            QStringLiteral("XDG_RUNTIME_DIR=") + runtimeFolder(), QStringLiteral("PATH=/usr/bin:/bin"),
            QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus")};
    }

    void TearDown() override
    {
        // This runs even after a failed assertion, so a first instance that is still up is killed
        // and reaped before its home folder is deleted.
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished(5000);
        }
    }

    QString runtimeFolder() const { return home.filePath(QStringLiteral("runtime")); }
    QString socketPath() const { return runtimeFolder() + QStringLiteral("/sorvane-instance"); }

    void startFirst()
    {
        QProcessEnvironment processEnvironment;
        // Only the first = separates name from value: the bus entry yields the value
        // unix:path=/nonexistent/bus, with its second = kept.
        for (const QString& entry : environment)
            processEnvironment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        first.setProcessEnvironment(processEnvironment);
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(programPath(), {});
        ASSERT_TRUE(first.waitForStarted(10000));
        // The socket file shows that the instance has taken its place; a later start made before
        // that could become the first one itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socketPath()); }, 20000))
            << "the first start never listened";
    }

    test::ProgramRun later(const QStringList& arguments) const
    {
        return test::runProgram({.executable = programPath(), .arguments = arguments, .environment = environment});
    }

    QTemporaryDir home;
    QStringList environment;
    QProcess first;
};

TEST_F(ProgramEntry, aLaterStartHandsItsRequestOverAndExitsAndTheFirstEndsCleanlyOnSigterm)
{
    startFirst();
    for (const QStringList& arguments : {QStringList{}, QStringList{QStringLiteral("--open-converter")},
             QStringList{QStringLiteral("--"), QStringLiteral("-named-like-an-option.png")}}) {
        const test::ProgramRun run = later(arguments);
        EXPECT_EQ(run.outcome, ChildProcess::Outcome::exit(0)) << arguments.join(u' ').toStdString();
        EXPECT_EQ(first.state(), QProcess::Running);
    }

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    // Ended by SIGTERM, and saying so: 128 and the signal's number, as a shell expects.
    EXPECT_EQ(first.exitCode(), 128 + SIGTERM);
    // Read after the process has ended, so that what it wrote while closing is included. The file
    // stores text, so the value comes back as the string true.
    const QSettings stored(home.filePath(QStringLiteral("config/Sorvane/Sorvane.conf")), QSettings::NativeFormat);
    EXPECT_EQ(stored.value(QStringLiteral("hasShownFirstUseConverter")), QVariant(QStringLiteral("true")));
    EXPECT_TRUE(stored.contains(QStringLiteral("SorvaneMain")));
}

TEST_F(ProgramEntry, refusesAnOptionItDoesNotKnow)
{
    const test::ProgramRun run = later({QStringLiteral("--bogus")});
    EXPECT_EQ(run.outcome, ChildProcess::Outcome::exit(2));
    EXPECT_TRUE(run.standardError.contains("unknown option --bogus")) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.contains("usage: sorvane")) << run.standardError.toStdString();
}

} // namespace

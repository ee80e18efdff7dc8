/*
 * Exercises ConversionCoordinator::identify, which asks a picture, a document and a media reader
 * in turn and returns the detected file with the version of the original. Scripted readers show
 * which ones were asked and what ends the search; other tests use the system's readers on real
 * files, links and FIFOs. Several tests swap in a reader that alters the file on disk, because a
 * reader runs after the first look at the file and before the final check. Refusals are compared
 * by their full message text.
 */
#include "workflow/ConversionCoordinator.h"

#include "CoordinatorTestFiles.h"
#include "documents/DocumentConverter.h"
#include "pictures/ImageConverter.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/Task.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane {
namespace {

using namespace coordinatortest;
using ConversionCoordinator::Readers;

// Readers that note each call and answer as scripted: a file of the kind, none, or a thrown error.
struct ScriptedReaders {
    enum class Answer { file, none, error };
    // Without a script each reader has no answer and passes the file on to the next one.
    Answer picture = Answer::none;
    Answer document = Answer::none;
    Answer media = Answer::none;
    QStringList asked;

    // The answers are copied into the readers here, so they have to be set before this call; a
    // later change has no effect. The list of calls is reached through this, so the object has to
    // outlive the readers' use.
    Readers readers()
    {
        // Each reader answers with a kind of its own, so the kind in the result tells which of
        // them gave it.
        return Readers{reader(QStringLiteral("picture"), picture, InputKind::image),
            reader(QStringLiteral("document"), document, InputKind::text),
            reader(QStringLiteral("media"), media, InputKind::audio)};
    }

private:
    Readers::Reader reader(QString name, Answer answer, InputKind kind)
    {
        return [this, name, answer, kind](const FileUrl& url) -> std::optional<DetectedFile> {
            // Noted before the answer is chosen, so a reader that throws or finds nothing is on
            // the list too.
            asked.append(name);
            if (answer == Answer::error)
                throw ConversionError(name + QStringLiteral(" reader failed."));
            if (answer == Answer::none)
                return std::nullopt;
            return detectedFile(url.path(), kind, {OutputFormat::pdf});
        };
    }
};

TEST(ConversionCoordinatorIdentifyTest, identifiesPicturesAndDocumentsWithTheVersionTakenBefore)
{
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("photo.png"));
    const QString text = folder.filePath(QStringLiteral("notes.txt"));
    writeFile(picture, pngPicture(5, 4));
    writeFile(text, "Plain words.\n");

    const auto identifiedPicture = ConversionCoordinator::identify(FileUrl::fromPath(picture));
    EXPECT_EQ(identifiedPicture.file.kind, InputKind::image);
    EXPECT_EQ(identifiedPicture.file.url.path(), picture);
    // The file is not touched after it was identified, so a version taken now has to equal the one
    // returned.
    EXPECT_EQ(identifiedPicture.version, SourceVersion::of(FileUrl::fromPath(picture)));

    const auto identifiedText = ConversionCoordinator::identify(FileUrl::fromPath(text));
    EXPECT_EQ(identifiedText.file.kind, InputKind::text);
    // "Plain words." is 12 bytes and the newline makes 13.
    EXPECT_EQ(identifiedText.version.size, 13u);
}

TEST(ConversionCoordinatorIdentifyTest, refusesWhatIsNoReadableRegularFile)
{
    QTemporaryDir folder;
    const QString subfolder = folder.filePath(QStringLiteral("Holiday"));
    ASSERT_TRUE(QDir().mkdir(subfolder));
    const QString fifo = folder.filePath(QStringLiteral("pipe.png"));
    // Opening a FIFO for reading normally waits for a writer, and this one has none, so it has to
    // be refused before a reader opens it.
    ASSERT_EQ(::mkfifo(native(fifo).constData(), 0600), 0);
    // A link is judged by what it points to, here a folder, but the message names the link itself.
    const QString linkToFolder = folder.filePath(QStringLiteral("folder-link"));
    ASSERT_EQ(::symlink(native(subfolder).constData(), native(linkToFolder).constData()), 0);

    struct Case {
        QString path;
        QString name;
    };
    for (const Case& item : {Case{subfolder, QStringLiteral("Holiday")}, Case{fifo, QStringLiteral("pipe.png")},
             Case{linkToFolder, QStringLiteral("folder-link")}}) {
        ScriptedReaders scripted;
        // This reader would accept anything, so a refusal can only come from a check made before
        // the readers are asked.
        scripted.picture = ScriptedReaders::Answer::file;
        EXPECT_EQ(failureText([&] { ConversionCoordinator::identify(FileUrl::fromPath(item.path), scripted.readers()); }),
            QStringLiteral("Choose a readable file rather than a folder: ") + item.name + u'.')
            << item.path.toStdString();
        EXPECT_TRUE(scripted.asked.isEmpty());
    }
}

TEST(ConversionCoordinatorIdentifyTest, aMissingFilePassesThePosixErrorOn)
{
    QTemporaryDir folder;
    try {
        // No readers are passed, so this runs with the default ones.
        ConversionCoordinator::identify(FileUrl::fromPath(folder.filePath(QStringLiteral("gone.png"))));
        FAIL() << "identified a missing file";
    } catch (const std::system_error& error) {
        // The error code is compared with a portable condition, not with a message. An exception
        // of another type is not caught here and fails the test.
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

TEST(ConversionCoordinatorIdentifyTest, aLinkedOriginalIsIdentifiedAsWhatItPointsTo)
{
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("photo.png"));
    const QString link = folder.filePath(QStringLiteral("shortcut.png"));
    writeFile(picture, pngPicture());
    ASSERT_EQ(::symlink(native(picture).constData(), native(link).constData()), 0);

    const auto identified = ConversionCoordinator::identify(FileUrl::fromPath(link));
    EXPECT_EQ(identified.file.kind, InputKind::image);
    // The version is the picture's, not the link's.
    EXPECT_EQ(identified.version, SourceVersion::of(FileUrl::fromPath(picture)));
}

TEST(ConversionCoordinatorIdentifyTest, thePictureReaderWinsAFileTheDocumentReaderWouldAlsoTake)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("pixels.txt"));
    // Contents that both readers accept, under a name that speaks for the document reader.
    writeFile(path, textualPixmap());
    const std::optional<DetectedFile> asDocument = DocumentConverter::identify(FileUrl::fromPath(path));
    // The premise of the test: if the document reader did not take this file, the last check would
    // prove nothing about the order.
    ASSERT_TRUE(asDocument);
    ASSERT_EQ(asDocument->kind, InputKind::text);

    EXPECT_EQ(ConversionCoordinator::identify(FileUrl::fromPath(path)).file.kind, InputKind::image);
}

TEST(ConversionCoordinatorIdentifyTest, asksTheReadersInOrderAndStopsAtTheFirstAnswerOrError)
{
    using Answer = ScriptedReaders::Answer;
    // What the readers answer, then what is expected: the readers asked, the message (empty when
    // identification succeeds) and the kind (none when it fails).
    struct Case {
        Answer picture, document, media;
        QStringList asked;
        QString failure;
        std::optional<InputKind> kind;
    };
    const QString unsupported = QStringLiteral(
        "thing.dat is not a supported image, document, audio, or video file. Its contents could not be identified "
        "safely.");
    // In the fourth row, for example, the picture reader finds nothing and the document reader
    // throws: two readers are asked, the error is passed on, and the media reader is not tried
    // although it would have answered.
    const Case cases[] = {
        {Answer::file, Answer::file, Answer::file, {QStringLiteral("picture")}, QString(), InputKind::image},
        {Answer::none, Answer::file, Answer::file, {QStringLiteral("picture"), QStringLiteral("document")}, QString(),
            InputKind::text},
        {Answer::none, Answer::none, Answer::file,
            {QStringLiteral("picture"), QStringLiteral("document"), QStringLiteral("media")}, QString(),
            InputKind::audio},
        {Answer::none, Answer::error, Answer::file, {QStringLiteral("picture"), QStringLiteral("document")},
            QStringLiteral("document reader failed."), std::nullopt},
        {Answer::error, Answer::file, Answer::file, {QStringLiteral("picture")}, QStringLiteral("picture reader failed."),
            std::nullopt},
        {Answer::none, Answer::none, Answer::none,
            {QStringLiteral("picture"), QStringLiteral("document"), QStringLiteral("media")}, unsupported, std::nullopt},
    };
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("thing.dat"));
    writeFile(path, "contents");
    for (const Case& item : cases) {
        ScriptedReaders scripted;
        scripted.picture = item.picture;
        scripted.document = item.document;
        scripted.media = item.media;
        // Stays empty when identify throws, because the assignment is then never reached. A new
        // one for each case keeps an earlier kind from showing up.
        std::optional<InputKind> kind;
        const QString failure = failureText(
            [&] { kind = ConversionCoordinator::identify(FileUrl::fromPath(path), scripted.readers()).file.kind; });
        // The list is compared in order, so a wrong sequence fails as well as a missing or
        // additional call.
        EXPECT_EQ(scripted.asked, item.asked);
        EXPECT_EQ(failure, item.failure);
        EXPECT_EQ(kind, item.kind);
    }
}

TEST(ConversionCoordinatorIdentifyTest, aFileThatChangesWhileReadIsRefused)
{
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("photo.png"));
    const QString link = folder.filePath(QStringLiteral("shortcut.png"));
    writeFile(picture, pngPicture());
    ASSERT_EQ(::symlink(native(picture).constData(), native(link).constData()), 0);
    setModificationTime(picture, 1000000000);

    // Touching the original itself, also when it is reached through a link, and pointing the link at another
    // file of the same contents.
    const QString twin = folder.filePath(QStringLiteral("twin.png"));
    writeFile(twin, pngPicture());
    // The twin has the same bytes and the same modification time as the picture, so neither
    // contents, size nor time gives the exchange away.
    setModificationTime(twin, 1000000000);
    struct Case {
        QString path;
        std::function<void()> change;
    };
    // Far from the time set above, and counted up before each use: the first two cases set
    // 1100000001 and 1100000002, so each is a real change.
    long second = 1100000000;
    // The order matters: the last case leaves the link pointing to the twin, so a case after it
    // that touches the picture would no longer change what the link leads to.
    const Case cases[] = {
        {picture, [&] { setModificationTime(picture, ++second); }},
        {link, [&] { setModificationTime(picture, ++second); }},
        {link,
            [&] {
                // symlink() does not replace an existing name, so the new link is made beside the
                // old one and renamed over it. rename() acts on the link itself and leaves the
                // picture alone.
                const QString replacement = folder.filePath(QStringLiteral("replacement"));
                ASSERT_EQ(::symlink(native(twin).constData(), native(replacement).constData()), 0);
                ASSERT_EQ(::rename(native(replacement).constData(), native(link).constData()), 0);
            }},
    };
    for (const Case& item : cases) {
        // Only the picture reader is replaced; it makes the change and then reads the file as
        // usual.
        Readers readers = Readers::system();
        readers.picture = [&item](const FileUrl& url) {
            item.change();
            // The reader still finds a valid picture after each change, so the refusal comes from
            // the changed version and not from a failed reading.
            return ImageConverter::identify(url);
        };
        const QString name = FileUrl::fromPath(item.path).lastPathComponent();
        EXPECT_EQ(failureText([&] { ConversionCoordinator::identify(FileUrl::fromPath(item.path), readers); }),
            name + QStringLiteral(" changed while it was being identified. Drop it again."));
    }
}

TEST(ConversionCoordinatorIdentifyTest, aFifoSwappedInAfterTheCheckDoesNotBlockTheReaders)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("notes.txt"));
    writeFile(path, "Plain words.\n");
    const QString fifo = folder.filePath(QStringLiteral("pipe"));
    // No writer ever opens it during the identification, so a plain blocking open for reading
    // would wait without end.
    ASSERT_EQ(::mkfifo(native(fifo).constData(), 0600), 0);

    // The swap happens after the regular-file check, in the first reader's place; the document reader then
    // meets the FIFO. The media inspector hands the path to a child program under a time limit of its own,
    // so it is left out here.
    Readers readers = Readers::system();
    readers.picture = [&](const FileUrl&) {
        // The ASSERT macros return without a value and cannot be used in a lambda that returns
        // one, hence EXPECT. The rename puts the FIFO at the very path that has already passed the
        // check.
        EXPECT_EQ(::rename(native(fifo).constData(), native(path).constData()), 0);
        // No answer, so that the coordinator goes on to the document reader with the same path.
        return std::optional<DetectedFile>();
    };
    readers.media = [](const FileUrl&) { return std::optional<DetectedFile>(); };
    // Runs apart from the test's own thread, which can then notice a blocked reader instead of
    // being blocked with it. The lambda refers to path and readers, so both have to outlive the
    // task.
    const Task<QString> identification = Task<QString>::detached(TaskPriority::userInitiated,
        [&] { return failureText([&] { ConversionCoordinator::identify(FileUrl::fromPath(path), readers); }); });
    // Measured on the steady clock, which a change of the system time does not move. The loop ends
    // as soon as the task does, so the 20 seconds are spent only on failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!identification.isFinished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!identification.isFinished()) {
        // A reader opened the FIFO blocking: give it a writer so that it returns, then fail.
        const UniqueFd writer(::open(native(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        identification.value();
        FAIL() << "a reader blocked on the FIFO";
    }
    // With no answer from any reader, the file ends in the ordinary refusal for unsupported
    // contents.
    EXPECT_EQ(identification.value(),
        QStringLiteral("notes.txt is not a supported image, document, audio, or video file. Its contents could not be "
                       "identified safely."));
}

TEST(ConversionCoordinatorIdentifyTest, aCancelledTaskAsksNoReader)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("photo.png"));
    writeFile(path, pngPicture());
    std::stop_source stop;
    // Requested before identify is called, so there is no race over when the cancellation is seen.
    stop.request_stop();
    const CancellationScope scope(stop.get_token());
    ScriptedReaders scripted;
    // Would identify the file at once, so without the cancellation nothing would be thrown and the
    // reader would be on the list.
    scripted.picture = ScriptedReaders::Answer::file;
    EXPECT_THROW(ConversionCoordinator::identify(FileUrl::fromPath(path), scripted.readers()), CancellationError);
    EXPECT_TRUE(scripted.asked.isEmpty());
}

} // namespace
} // namespace sorvane

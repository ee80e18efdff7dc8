/*
 * Exercises the error types and the cancellation check, down to the text errorDescription() draws
 * from a stored exception. Errno values turn into std::errc-comparable codes. Cancellation follows
 * whichever token a CancellationScope has made current, so it is checked before, inside and after
 * that scope.
 */
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/ErrorDescription.h"
#include "platform/PosixError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace sorvane {
namespace {

TEST(ErrorsTest, ConversionErrorShowsItsTextUnchanged)
{
    const QString text = QStringLiteral("Früh · the text, exactly: no period added");
    const ConversionError error(text);
    EXPECT_EQ(error.message(), text);
    EXPECT_EQ(QString::fromUtf8(error.what()), text);
}

TEST(ErrorsTest, PosixErrorKeepsErrnoAndFallsBackToEio)
{
    EXPECT_EQ(posixError(ENOENT).code(), std::errc::no_such_file_or_directory);
    // Zero and negative values name no error, so 0 and -3 both come out as EIO.
    EXPECT_EQ(posixError(0).code(), std::errc::io_error);
    EXPECT_EQ(posixError(-3).code(), std::errc::io_error);
    EXPECT_EQ(posixError(EACCES).code().message(), std::strerror(EACCES));
    // throwPosixError() takes no argument and reads errno, so nothing that could change errno may
    // come between.
    errno = EEXIST;
    EXPECT_THROW(
        {
            try {
                throwPosixError();
            } catch (const std::system_error& error) {
                EXPECT_EQ(error.code(), std::errc::file_exists);
                // Without the rethrow the outer EXPECT_THROW would see no exception and fail.
                throw;
            }
        },
        std::system_error);
}

TEST(ErrorsTest, CancellationReadsTheCurrentToken)
{
    EXPECT_NO_THROW(checkCancellation());
    EXPECT_FALSE(isCancelled());
    std::stop_source source;
    {
        CancellationScope scope(source.get_token());
        EXPECT_NO_THROW(checkCancellation());
        // The token shares its state with the source, so a stop requested after the scope began is
        // still seen.
        source.request_stop();
        EXPECT_TRUE(isCancelled());
        try {
            checkCancellation();
            FAIL() << "no cancellation error";
        } catch (const CancellationError& error) {
            EXPECT_STREQ(error.what(), "Conversion canceled.");
            EXPECT_EQ(CancellationError::text(), QStringLiteral("Conversion canceled."));
        }
    }
    // Leaving the scope restores the token that was current before it.
    EXPECT_FALSE(isCancelled());
}

TEST(ErrorsTest, DescriptionsAreTheTextsUsersRead)
{
    EXPECT_EQ(errorDescription(std::make_exception_ptr(ConversionError(QStringLiteral("No PDF pages were selected.")))),
              QStringLiteral("No PDF pages were selected."));
    EXPECT_EQ(errorDescription(std::make_exception_ptr(CancellationError())), QStringLiteral("Conversion canceled."));
    EXPECT_EQ(errorDescription(std::make_exception_ptr(posixError(ENOSPC))), QStringLiteral("No space left on device"));
    // A null exception_ptr holds nothing to rethrow and gives an empty description.
    EXPECT_EQ(errorDescription(nullptr), QString());
}

} // namespace
} // namespace sorvane

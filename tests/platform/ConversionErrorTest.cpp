/*
 * Checks that a ConversionError gives back its text unaltered through both message() and what(),
 * whatever its punctuation, capitals or non-ASCII characters.
 */
#include "platform/ConversionError.h"

#include <gtest/gtest.h>

#include <string>

namespace sorvane {
namespace {

TEST(ConversionErrorTest, DescriptionIsTheMessageUnchanged)
{
    for (const char16_t* text : {u"The page range is outside this document.", u"no period and no capital",
             u"M4A \u00B7 Apple Lossless \u201Cclip.caf\u201D could not be read.", u""}) {
        const QString message = QString::fromUtf16(text);
        SCOPED_TRACE(message.toStdString());
        const ConversionError error(message);
        EXPECT_EQ(error.message(), message);
        // toStdString() encodes as UTF-8, so what() must hold those bytes.
        EXPECT_EQ(std::string(error.what()), message.toStdString());
    }
}

} // namespace
} // namespace sorvane

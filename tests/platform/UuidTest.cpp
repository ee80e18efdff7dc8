/*
 * Checks that random UUIDs print as canonical upper-case version 4 text, that their hex form is
 * the same digits without hyphens, and that a thousand draws do not repeat.
 */
#include "platform/Uuid.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

namespace sorvane {
namespace {

TEST(UuidTest, TextIsCanonicalUpperCaseVersionFour)
{
    // The fixed 4 is the version digit, and [89AB] holds the variant bits 10xx.
    const QRegularExpression canonical(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    for (int i = 0; i < 64; ++i) {
        const Uuid uuid = Uuid::random();
        const QString text = uuid.toString();
        EXPECT_TRUE(canonical.match(text).hasMatch()) << text.toStdString();
        QString withoutHyphens = text;
        withoutHyphens.remove(u'-');
        EXPECT_EQ(uuid.toHex(), withoutHyphens);
        EXPECT_EQ(uuid.toHex().size(), 32);
    }
}

TEST(UuidTest, NewValuesDiffer)
{
    std::set<QString> seen;
    for (int i = 0; i < 1000; ++i)
        seen.insert(Uuid::random().toString());
    EXPECT_EQ(seen.size(), 1000u);
}

} // namespace
} // namespace sorvane

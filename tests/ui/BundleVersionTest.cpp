#include "BundleVersion.h"

#include <gtest/gtest.h>

using namespace sorvane;

namespace {

struct VersionCase {
    const char* name;
    BundleVersion version;
    const char* expected;
};

class AboutVersionText : public testing::TestWithParam<VersionCase> {};

TEST_P(AboutVersionText, readsShortVersionThenBuildInParentheses)
{
    EXPECT_EQ(aboutVersionText(GetParam().version), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Values, AboutVersionText,
    testing::Values(VersionCase{"both", {QStringLiteral("2.1"), QStringLiteral("57")}, "2.1 (57)"},
        VersionCase{"neither", {}, "1.0 (1)"},
        VersionCase{"bothEmpty", {QString(), QString()}, "1.0 (1)"},
        VersionCase{"noBuild", {QStringLiteral("2.1"), std::nullopt}, "2.1 (1)"},
        VersionCase{"noShortVersion", {std::nullopt, QStringLiteral("57")}, "1.0 (57)"}),
    [](const testing::TestParamInfo<VersionCase>& row) { return std::string(row.param.name); });

TEST(BundleVersionOfThisBuild, carriesTheProjectVersionAndABuildNumber)
{
    const BundleVersion version = BundleVersion::ofThisBuild();
    ASSERT_TRUE(version.shortVersion.has_value());
    EXPECT_EQ(*version.shortVersion, QStringLiteral("0.1"));
    ASSERT_TRUE(version.build.has_value());
    bool numeric = false;
    EXPECT_GT(version.build->toInt(&numeric), 0);
    EXPECT_TRUE(numeric);
}

} // namespace

#include "ui/BundleVersion.h"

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

TEST(BundleVersionOfThisBuild, carriesTheProjectVersionAndTheConfiguredBuildNumber)
{
    const BundleVersion version = BundleVersion::ofThisBuild();
    ASSERT_TRUE(version.shortVersion.has_value());
    EXPECT_EQ(*version.shortVersion, QStringLiteral("0.1"));
    // The build number is the commit count when the source tree is a git checkout and git is installed;
    // a tree without them (a source archive, a minimal build machine) has none, and About falls back to 1.
    const QString expected = QStringLiteral(SORVANE_EXPECTED_BUILD_NUMBER);
    if (expected.isEmpty()) {
        EXPECT_FALSE(version.build.has_value());
    } else {
        ASSERT_TRUE(version.build.has_value());
        EXPECT_EQ(*version.build, expected);
        bool numeric = false;
        EXPECT_GT(version.build->toInt(&numeric), 0);
        EXPECT_TRUE(numeric);
    }
}

} // namespace

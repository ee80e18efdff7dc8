/*
 * Turns the build's version macros into optional strings and joins them into one display text,
 * with a fallback for each part on its own.
 */
#include "ui/BundleVersion.h"

namespace sorvane {

namespace {

std::optional<QString> compiledValue(const char* value)
{
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return QString::fromUtf8(value);
}

QString valueOr(const std::optional<QString>& value, const QString& fallback)
{
    return value && !value->isEmpty() ? *value : fallback;
}

} // namespace

// Both macros must be defined; with only one of them, neither value is reported.
BundleVersion BundleVersion::ofThisBuild()
{
#if defined(SORVANE_SHORT_VERSION) && defined(SORVANE_BUILD_NUMBER)
    return {compiledValue(SORVANE_SHORT_VERSION), compiledValue(SORVANE_BUILD_NUMBER)};
#else
    return {};
#endif
}

QString aboutVersionText(const BundleVersion& version)
{
    // A missing build number beside "2.1" gives "2.1 (1)".
    return valueOr(version.shortVersion, QStringLiteral("1.0")) + QStringLiteral(" (")
        + valueOr(version.build, QStringLiteral("1")) + u')';
}

} // namespace sorvane

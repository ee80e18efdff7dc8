/*
 * Gives each converter test a temporary folder and the helpers that take fixture bytes to a
 * checked result. Bytes are written there, identified as a picture or described by the test
 * itself, converted, and then decoded, listed by name or reduced to an error sentence. A fixture
 * that cannot be written or identified throws, so it is not mistaken for a converter result.
 */
#pragma once

#include "ImageFixtureBuilder.h"
#include "pictures/ImageConverter.h"
#include "platform/ConversionError.h"
#include "TestEnvironment.h"

#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sorvane::test {

// A private folder for the pictures a test builds, and the ways a test hands them to the converter.
class ImageConverterTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString path(const QString& name) const { return m_folder.filePath(name); }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        writeFile(path(name), bytes);
        return path(name);
    }

    DetectedFile identified(const QString& name, const QByteArray& bytes) const
    {
        const std::optional<DetectedFile> file = ImageConverter::identify(FileUrl::fromPath(write(name, bytes)));
        if (!file)
            throw std::runtime_error("the fixture was not identified as a picture");
        return *file;
    }

    static std::vector<ConversionArtifact> convert(const DetectedFile& file, OutputFormat format,
                                                   ConversionOptions options = {})
    {
        return ImageConverter::convert(ConversionRequest{file, format, std::move(options)});
    }

    // The sentence a conversion ends with, or "" when it succeeds.
    static QString failureOf(const DetectedFile& file, OutputFormat format, ConversionOptions options = {})
    {
        try {
            convert(file, format, std::move(options));
        } catch (const ConversionError& error) {
            // Only ConversionError becomes text; other exceptions pass through and fail the test.
            return error.message();
        }
        return {};
    }

    static QImage decoded(const QByteArray& bytes)
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The limit is in megabytes. A letter page at 600 DPI, 5100 x 6600 pixels of 4 bytes,
        // needs about 135.
        reader.setAllocationLimit(1024);
        // One format with straight alpha makes pixels from different encoders comparable.
        // Unreadable bytes give a null image, which shows as an empty size.
        return reader.read().convertToFormat(QImage::Format_RGBA8888);
    }

    QTemporaryDir m_folder;
};

inline ConversionOptions withPages(const QString& pages)
{
    ConversionOptions options;
    options.pages = pages;
    return options;
}

inline std::vector<QString> namesOf(const std::vector<ConversionArtifact>& artifacts)
{
    std::vector<QString> names;
    for (const ConversionArtifact& artifact : artifacts)
        names.push_back(artifact.suggestedName);
    return names;
}

// Channel values within a tolerance, for lossy outputs.
inline bool near(QColor actual, QColor expected, int tolerance)
{
    // The bound is inclusive, so tolerance 0 demands equality in all four channels.
    return std::abs(actual.red() - expected.red()) <= tolerance
           && std::abs(actual.green() - expected.green()) <= tolerance
           && std::abs(actual.blue() - expected.blue()) <= tolerance
           && std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

} // namespace sorvane::test

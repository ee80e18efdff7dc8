/*
 * Holds the converter window's option setters and answers questions about the identified batch.
 * Each accepted value passes through assign, which stores it before emitting, so a directly
 * connected slot already reads the new value. The batch queries recompute from the file list on
 * each call and cache nothing.
 */
#include "workflow/ConverterModel.h"

#include <algorithm>
#include <cmath>

namespace sorvane {

ConverterModel::ConverterModel(std::shared_ptr<FileChooser> chooser, std::shared_ptr<FileViewer> viewer,
    ConverterBackend backend, QObject* parent)
    : QObject(parent),
      m_chooser(std::move(chooser)),
      m_viewer(std::move(viewer)),
      m_backend(std::move(backend)),
      m_status(QStringLiteral("Drop a file. Choose a format."))
{
}

// Running tasks are not cancelled: each of them holds the model only weakly and finds it gone.
ConverterModel::~ConverterModel() = default;

void ConverterModel::setFormat(OutputFormat format)
{
    // The format is stored even when the batch does not offer it; formatIsCommon tells whether it
    // does.
    assign(m_format, format, &ConverterModel::formatChanged);
}

void ConverterModel::setQuality(double quality)
{
    // A value that is not finite would reach the encoders and the preparation key, where it equals nothing.
    if (!std::isfinite(quality))
        return;
    assign(m_quality, quality, &ConverterModel::qualityChanged);
}

void ConverterModel::setDpi(double dpi)
{
    // Refused before assign, so the old resolution stays and no signal goes out. Finite values are
    // not clamped, as with quality.
    if (!std::isfinite(dpi))
        return;
    assign(m_dpi, dpi, &ConverterModel::dpiChanged);
}

void ConverterModel::setPages(const QString& pages)
{
    assign(m_pages, pages, &ConverterModel::pagesChanged);
}

void ConverterModel::setWordMode(PDFWordMode mode)
{
    assign(m_wordMode, mode, &ConverterModel::wordModeChanged);
}

void ConverterModel::setRecognizeText(bool recognize)
{
    assign(m_recognizeText, recognize, &ConverterModel::recognizeTextChanged);
}

void ConverterModel::setPassword(const QString& password)
{
    assign(m_password, password, &ConverterModel::passwordChanged);
}

void ConverterModel::setMediaOptions(const MediaOptions& options)
{
    assign(m_mediaOptions, options, &ConverterModel::mediaOptionsChanged);
}

void ConverterModel::setCustomFolder(const std::optional<FileUrl>& folder)
{
    assign(m_customFolder, folder, &ConverterModel::customFolderChanged);
}

std::vector<OutputFormat> ConverterModel::commonFormats() const
{
    std::vector<OutputFormat> common;
    // Without this return, all_of would hold for an empty list and every format would count as
    // common.
    if (m_files.empty())
        return common;
    // Walking the cases, not a file's own list, fixes the order: files offering B, A and C, B
    // leave just B.
    for (const OutputFormat format : allCases<OutputFormat>()) {
        const bool everyFile = std::all_of(m_files.begin(), m_files.end(), [format](const DetectedFile& file) {
            return std::find(file.formats.begin(), file.formats.end(), format) != file.formats.end();
        });
        if (everyFile)
            common.push_back(format);
    }
    return common;
}

// False without files, because the common list is then empty whatever format is set.
bool ConverterModel::formatIsCommon() const
{
    const std::vector<OutputFormat> common = commonFormats();
    return std::find(common.begin(), common.end(), m_format) != common.end();
}

bool ConverterModel::includesPDF() const
{
    return std::any_of(m_files.begin(), m_files.end(), [](const DetectedFile& file) { return file.kind == InputKind::pdf; });
}

bool ConverterModel::includesMedia() const
{
    return std::any_of(m_files.begin(), m_files.end(), [](const DetectedFile& file) { return file.media.has_value(); });
}

bool ConverterModel::includesVideo() const
{
    return std::any_of(
        m_files.begin(), m_files.end(), [](const DetectedFile& file) { return file.media && file.media->hasVideo; });
}

bool ConverterModel::includesMultiplePages() const
{
    // One file must have two pages itself; two files of one page each give false.
    return std::any_of(m_files.begin(), m_files.end(), [](const DetectedFile& file) { return file.pageCount >= 2; });
}

QString ConverterModel::destinationName() const
{
    if (!m_customFolder)
        return QStringLiteral("Beside each original file");
    return m_customFolder->lastPathComponent();
}

void ConverterModel::showSaved(const std::vector<FileUrl>& results)
{
    const std::size_t count = results.size();
    // Results go out before the status, so a slot directly connected to resultsChanged still reads
    // the old status sentence.
    assign(m_results, results, &ConverterModel::resultsChanged);
    // A count of 1 gives "1 file saved."; 0 and 3 take the plural.
    assign(m_status,
        QString::number(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"))
            + QStringLiteral(" saved. Your originals are unchanged."),
        &ConverterModel::statusChanged);
}

} // namespace sorvane

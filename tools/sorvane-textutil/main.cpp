// sorvane-textutil: converts one HTML file to RTF, offline. It takes exactly the eleven arguments the document
// converter passes ("-convert rtf -format html -noload -nostore -timeout 5 -output OUTPUT INPUT"), reads the
// HTML as UTF-8, loads nothing the page names (no file, no network, no style sheet, no picture) and writes the
// RTF with the application's own writer. Exit status 0 only when the RTF was written.

#include "documents/RtfWriter.h"
#include "platform/text/AttributedDocument.h"
#include "platform/text/CharacterFormat.h"

#include <QFile>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 maximumInputSize = 268435456;

enum ExitStatus { success = 0, usageError = 64, inputError = 66, outputError = 73 };

// A document whose every resource request is refused: the page's pictures, style sheets and anything else it
// names stay unloaded, whatever their scheme.
class OfflineDocument : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

// Sizes the HTML reader leaves relative or in pixels become point sizes, since the writer speaks points: CSS
// pixels are three quarters of a point, and the HTML size steps scale the size they adjust.
void settleFontSizes(QTextDocument& document)
{
    static constexpr std::array<double, 7> steps{0.7, 0.8, 1.0, 1.2, 1.5, 2.0, 2.4};
    const double defaultSize = document.defaultFont().pointSizeF() > 0 ? document.defaultFont().pointSizeF() : 12.0;
    struct Run {
        int position;
        int length;
        QTextCharFormat format;
    };
    // Gathered first, since changing a format merges and splits the fragments being walked.
    std::vector<Run> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto iterator = block.begin(); !iterator.atEnd(); ++iterator)
            runs.push_back({iterator.fragment().position(), iterator.fragment().length(), iterator.fragment().charFormat()});
    for (const Run& run : runs) {
        const QTextCharFormat& format = run.format;
        double size = defaultSize;
        if (format.hasProperty(QTextFormat::FontPixelSize))
            size = format.intProperty(QTextFormat::FontPixelSize) * 0.75;
        else if (format.hasProperty(QTextFormat::FontPointSize))
            size = format.fontPointSize();
        if (format.hasProperty(QTextFormat::FontSizeAdjustment)) {
            const int step = std::clamp(format.intProperty(QTextFormat::FontSizeAdjustment) + 3, 1, 7);
            size *= steps[static_cast<size_t>(step - 1)];
        }
        QTextCharFormat settled = format;
        settled.clearProperty(QTextFormat::FontPixelSize);
        settled.clearProperty(QTextFormat::FontSizeAdjustment);
        settled.setFontPointSize(std::round(size * 2.0) / 2.0);
        QTextCursor cursor(&document);
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(settled);
    }
}

bool readInput(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumInputSize)
        return false;
    bytes = file.read(maximumInputSize + 1);
    return bytes.size() <= maximumInputSize && file.error() == QFileDevice::NoError;
}

bool writeOutput(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype offset = 0;
    bool ok = true;
    while (offset < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + offset, static_cast<size_t>(bytes.size() - offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ok = false;
            break;
        }
        offset += written;
    }
    return ::close(fd) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    // The tool runs headless; it needs fonts for the HTML reader, never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const QStringList fixed{QStringLiteral("-convert"), QStringLiteral("rtf"), QStringLiteral("-format"),
        QStringLiteral("html"), QStringLiteral("-noload"), QStringLiteral("-nostore"), QStringLiteral("-timeout"),
        QStringLiteral("5"), QStringLiteral("-output")};
    if (arguments.size() != 11 || arguments.mid(0, 9) != fixed) {
        std::fputs("usage: sorvane-textutil -convert rtf -format html -noload -nostore -timeout 5 -output OUTPUT "
                   "INPUT\n",
            stderr);
        return usageError;
    }
    QByteArray html;
    if (!readInput(arguments[10], html)) {
        std::fputs("sorvane-textutil: the input could not be read\n", stderr);
        return inputError;
    }
    OfflineDocument document;
    document.setDefaultFont(sorvane::AttributedDocument::newText()->defaultFont());
    document.setUndoRedoEnabled(false);
    document.setHtml(QString::fromUtf8(html));
    settleFontSizes(document);
    if (!writeOutput(arguments[9], sorvane::RtfWriter::write(document, {}))) {
        std::fputs("sorvane-textutil: the output could not be written\n", stderr);
        return outputError;
    }
    return success;
}

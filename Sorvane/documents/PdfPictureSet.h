#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>

namespace sorvane {

class PdfObjectWriter;

// The pictures of one PDF, each written once however often the pages show it, and without loss: a JPEG file
// goes in as its own bytes, a PNG's compressed rows go in as they are when a PDF reader can decode them
// directly (no transparency, no interlacing), and any other picture goes in as its decoded pixels, compressed
// without loss, with its transparency as a soft mask.
class PdfPictureSet {
public:
    explicit PdfPictureSet(PdfObjectWriter& writer);

    // The resource name ("Im1") of the picture file, written on first use; empty when the bytes are no picture
    // and the decoded bitmap is empty too. The bitmap is what the document decoded from the bytes, used when
    // they cannot go in as they are.
    QByteArray pictureFor(const QByteArray& fileBytes, const QImage& decoded);

    // The entries of the resources' XObject dictionary.
    const QByteArray& resourceEntries() const { return m_entries; }

private:
    bool writeJpeg(int number, const QByteArray& bytes);
    bool writePng(int number, const QByteArray& bytes);
    bool writeBitmap(int number, const QImage& bitmap);
    PdfObjectWriter& m_writer;
    QHash<QByteArray, QByteArray> m_names;
    QByteArray m_entries;
};

} // namespace sorvane

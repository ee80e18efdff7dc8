#pragma once

// Writes small PDFs object by object, with the boxes, rotations and annotations a test needs; the offsets of
// the cross-reference table are counted here, so the files are valid to every reader.

#include <QByteArray>
#include <QRectF>

#include <optional>
#include <vector>

namespace sorvane::test {

struct PdfAnnotationSpec {
    QRectF rect;
    // The fill colour of its appearance, as "r g b".
    QByteArray colour = "0 0 1";
    // The annotation flags: 2 is Hidden.
    int flags = 0;
};

struct PdfPageSpec {
    QRectF mediaBox{0, 0, 612, 792};
    std::optional<QRectF> cropBox;
    int rotate = 0;
    // The page's content stream.
    QByteArray content;
    std::vector<PdfAnnotationSpec> annotations;
};

inline QByteArray pdfNumber(double value)
{
    return QByteArray::number(value, 'f', 3);
}

inline QByteArray pdfRect(const QRectF& rect)
{
    return "[" + pdfNumber(rect.left()) + " " + pdfNumber(rect.top()) + " " + pdfNumber(rect.right()) + " "
           + pdfNumber(rect.bottom()) + "]";
}

// The objects, numbered from 1 with the catalog first, as a complete file with its cross-reference table.
inline QByteArray pdfWithObjects(const std::vector<QByteArray>& objects)
{
    QByteArray out("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    std::vector<qsizetype> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += QByteArray::number(qulonglong(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(qulonglong(objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(qlonglong(offset)).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(qulonglong(objects.size() + 1)) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(qlonglong(xref)) + "\n%%EOF\n";
    return out;
}

inline QByteArray pdfFile(const std::vector<PdfPageSpec>& pages)
{
    std::vector<QByteArray> objects; // object n is objects[n - 1]
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back({}); // the page tree, written once the pages have numbers
    QByteArray kids;
    for (const PdfPageSpec& page : pages) {
        const int contentNumber = int(objects.size()) + 1;
        objects.push_back("<< /Length " + QByteArray::number(page.content.size()) + " >>\nstream\n" + page.content
                          + "\nendstream");
        QByteArray annotationRefs;
        for (const PdfAnnotationSpec& annotation : page.annotations) {
            const QByteArray appearance = annotation.colour + " rg 0 0 " + pdfNumber(annotation.rect.width()) + " "
                                          + pdfNumber(annotation.rect.height()) + " re f";
            const int appearanceNumber = int(objects.size()) + 1;
            objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 " + pdfNumber(annotation.rect.width())
                              + " " + pdfNumber(annotation.rect.height()) + "] /Length "
                              + QByteArray::number(appearance.size()) + " >>\nstream\n" + appearance
                              + "\nendstream");
            const int annotationNumber = int(objects.size()) + 1;
            objects.push_back("<< /Type /Annot /Subtype /Square /Rect " + pdfRect(annotation.rect) + " /F "
                              + QByteArray::number(annotation.flags) + " /AP << /N "
                              + QByteArray::number(appearanceNumber) + " 0 R >> >>");
            annotationRefs += QByteArray::number(annotationNumber) + " 0 R ";
        }
        QByteArray pageObject = "<< /Type /Page /Parent 2 0 R /MediaBox " + pdfRect(page.mediaBox);
        if (page.cropBox)
            pageObject += " /CropBox " + pdfRect(*page.cropBox);
        if (page.rotate != 0)
            pageObject += " /Rotate " + QByteArray::number(page.rotate);
        pageObject += " /Resources << >> /Contents " + QByteArray::number(contentNumber) + " 0 R";
        if (!annotationRefs.isEmpty())
            pageObject += " /Annots [" + annotationRefs + "]";
        pageObject += " >>";
        objects.push_back(pageObject);
        kids += QByteArray::number(objects.size()) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";

    return pdfWithObjects(objects);
}

// A content stream filling a rectangle with an RGB colour.
inline QByteArray pdfFill(const QRectF& rect, const QByteArray& colour)
{
    return colour + " rg " + pdfNumber(rect.x()) + " " + pdfNumber(rect.y()) + " " + pdfNumber(rect.width()) + " "
           + pdfNumber(rect.height()) + " re f\n";
}

} // namespace sorvane::test

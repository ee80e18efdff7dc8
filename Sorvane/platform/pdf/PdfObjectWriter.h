#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <vector>

namespace sorvane {

// The object layer of the PDFs the system writes (documents' pages, pictures' pages): numbered objects written one after the other into one
// growing buffer, streams compressed once on their way in, and the cross-reference table and trailer at the
// end. Numbers can be taken before their object is written, so pages can point at a page tree, fonts and a
// resource dictionary that are written last. Numbers go in without the user's locale.
class PdfObjectWriter {
public:
    PdfObjectWriter();

    // A new object number, for an object written later.
    int reserve();
    // Writes a whole object: its number's header, the body, and its end.
    void writeObject(int number, QByteArrayView body);
    // Writes a stream object: the dictionary's entries (without << >>, /Length and /Filter), then the data,
    // compressed with Flate unless it is already compressed in a way the entries name.
    enum class Compression { flate, asGiven };
    void writeStream(int number, QByteArrayView entries, QByteArrayView data, Compression compression = Compression::flate);
    // The cross-reference table and the trailer naming the catalog (and the document information dictionary,
    // when one is given); the finished file.
    QByteArray finish(int catalog, int information = 0);

    qsizetype size() const { return m_out.size(); }

    // Appends a number with at most three decimals, without trailing zeros and never in exponent form.
    static void appendNumber(QByteArray& out, double value);
    static void appendInteger(QByteArray& out, long long value);
    // Appends a PDF name object ("/" and the name, with characters outside the regular ones as #XX).
    static void appendName(QByteArray& out, QByteArrayView name);
    // Appends a literal string holding the bytes, with the delimiters and line ends escaped.
    static void appendLiteral(QByteArray& out, QByteArrayView bytes);

private:
    void beginObject(int number);
    QByteArray m_out;
    std::vector<qsizetype> m_offsets; // by object number; -1 while not written
    QByteArray m_compressed;
};

} // namespace sorvane

#pragma once

#include <QByteArray>
#include <QList>

// Builds small PDF files for the tests, object by object, with a correct cross-reference table. Bodies are
// written exactly as given, so a test controls every byte of the objects it cares about.
class PdfBuilder {
public:
    // Reserves the next object number; its body is set later.
    int reserve()
    {
        m_bodies.append(QByteArray());
        return static_cast<int>(m_bodies.size());
    }
    int add(const QByteArray& body)
    {
        const int number = reserve();
        set(number, body);
        return number;
    }
    void set(int number, const QByteArray& body) { m_bodies[number - 1] = body; }
    // A stream whose dictionary holds the given entries and its true /Length.
    int addStream(const QByteArray& entries, const QByteArray& data)
    {
        return add("<< " + entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
                   + "\nendstream");
    }

    QByteArray build(int root) const
    {
        QByteArray file = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        QList<qsizetype> offsets;
        for (qsizetype i = 0; i < m_bodies.size(); ++i) {
            offsets.append(file.size());
            file += QByteArray::number(i + 1) + " 0 obj\n" + m_bodies[i] + "\nendobj\n";
        }
        const qsizetype xref = file.size();
        file += "xref\n0 " + QByteArray::number(m_bodies.size() + 1) + "\n0000000000 65535 f \n";
        for (const qsizetype offset : offsets)
            file += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        file += "trailer\n<< /Size " + QByteArray::number(m_bodies.size() + 1) + " /Root "
                + QByteArray::number(root) + " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        return file;
    }

    // The usual frame of a one-page document: catalog 1, page tree 2 and page 3, whose dictionary gets the
    // given entries besides /Type and /Parent. Objects added afterwards get numbers from 4.
    static PdfBuilder onePage(const QByteArray& pageEntries, const QByteArray& catalogEntries = {})
    {
        PdfBuilder builder;
        builder.add("<< /Type /Catalog /Pages 2 0 R " + catalogEntries + ">>");
        builder.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        builder.add("<< /Type /Page /Parent 2 0 R " + pageEntries + " >>");
        return builder;
    }

private:
    QList<QByteArray> m_bodies;
};

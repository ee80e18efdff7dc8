#pragma once

// A picture inside a QTextDocument, as the rich-text readers and writers exchange it. QTextDocument is the
// attributed string of this system: the picture is one object-replacement character (U+FFFC) whose image
// format names a document resource (so that layout and drawing show it) and carries the picture's original
// file bytes, its display bounds and its cell size, all in points.

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <optional>

class QTextCharFormat;
class QTextCursor;
class QTextFormat;

namespace sorvane {

struct TextAttachment {
    // The picture file as the document held it (PNG, JPEG, ...).
    QByteArray fileBytes;
    // The size the document shows it at; empty when the document gave none.
    QSizeF bounds;
    // The size of the cell that holds it in the line; empty when there is none.
    QSizeF cellSize;

    // The attachment a character format carries, if any.
    static std::optional<TextAttachment> fromFormat(const QTextFormat& format);

    // Inserts the attachment at the cursor with the cursor's character format. The picture is decoded once so
    // that layout can show it; bytes that do not decode still make an attachment (a writer decides what to do
    // with it), drawn as an empty box of its bounds. The attachments of one document that hold the same bytes
    // share one decoded bitmap.
    void insert(QTextCursor& cursor) const;
    void insert(QTextCursor& cursor, const QTextCharFormat& format) const;
    // The same, for a caller that has already decoded fileBytes (into a null image when they do not decode):
    // its bitmap is shown instead of decoding the bytes again.
    void insert(QTextCursor& cursor, const QTextCharFormat& format, const QImage& decoded) const;
};

// A picture's bytes decoded: the bitmap, or a null image and the decoder's reason (libpng's own message for a
// damaged PNG, which goes nowhere else: nothing is written to standard error).
struct DecodedPicture {
    QImage image;
    QString failure;
};
DecodedPicture decodeAttachmentPicture(const QByteArray& bytes);

// The character that stands for an attachment in the text.
inline constexpr char16_t attachmentCharacter = 0xFFFC;

} // namespace sorvane

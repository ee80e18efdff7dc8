#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sorvane {

// One object of a parsed PDF, as the graphics-layer writer reads it: its type, its value, the elements of an
// array, the entries of a dictionary, the dictionary and decoded data of a stream, and an identity.
//
// Identity: the same indirect array, dictionary or stream reached twice has the same identity (object and
// generation number); a direct object gets a fresh identity every time it is fetched, so two equal direct
// objects are two objects. Names and dictionary keys are the raw bytes of the name without its "/" and with
// "#" escapes undone, never re-encoded as text.
//
// Reading never throws: a value that cannot be read is reported as nothing, an object whose type cannot be
// determined as `Type::other`. The object keeps its document alive.
class PdfObject {
public:
    enum class Type { null, boolean, integer, real, name, string, array, dictionary, stream, other };

    // What became of a stream's data. A final DCT or JPX filter is left on (the data is decoded up to it), so
    // the bytes are then the encoded picture; every other filter chain is decoded completely.
    enum class DataFormat { raw, jpeg, jpeg2000 };
    struct StreamData {
        enum class Outcome { read, undecodable, tooLarge };
        Outcome outcome = Outcome::undecodable;
        QByteArray bytes;
        DataFormat format = DataFormat::raw;
        // The decode parameters that belong to the one filter left on JPEG or JPEG 2000 data, if any.
        std::shared_ptr<const PdfObject> finalDecodeParms;
    };

    struct Impl;
    explicit PdfObject(std::shared_ptr<const Impl> impl);
    ~PdfObject();
    PdfObject(const PdfObject&);
    PdfObject& operator=(const PdfObject&);
    PdfObject(PdfObject&&) noexcept;
    PdfObject& operator=(PdfObject&&) noexcept;

    Type type() const;
    // "12 0" for an indirect object, "~N" (unique in the process) for a direct one.
    const QByteArray& identity() const;

    std::optional<bool> boolean() const;
    std::optional<std::int64_t> integer() const;
    // The value of an integer or a real; nothing for a real that is too large to be finite.
    std::optional<double> number() const;
    std::optional<QByteArray> name() const;
    std::optional<QByteArray> string() const;

    // Arrays: the number of elements and one element; nothing for an element that cannot be fetched.
    std::optional<std::int64_t> count() const;
    std::optional<PdfObject> at(std::int64_t index) const;

    // Dictionaries: every entry with a value other than null as (key, value), or nothing when the
    // dictionary cannot be read; one entry by key.
    std::optional<std::vector<std::pair<QByteArray, PdfObject>>> entries() const;
    std::optional<PdfObject> get(const QByteArray& key) const;
    // The value under a key when it is a dictionary (a stream's dictionary does not count).
    std::optional<PdfObject> dictionary(const QByteArray& key) const;

    // Streams: the stream's dictionary, and its data decoded as described above, refusing to hold more than
    // maximumBytes of it.
    std::optional<PdfObject> streamDictionary() const;
    StreamData streamData(std::int64_t maximumBytes) const;

private:
    std::shared_ptr<const Impl> m_impl;
};

} // namespace sorvane

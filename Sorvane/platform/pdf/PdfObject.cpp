/*
 * Wraps qpdf object handles so that a caller can walk a PDF without meeting qpdf types or
 * exceptions. Navigation goes through makePdfObject, which pairs a handle with its shared document
 * and an identity; array elements, dictionary values and stream dictionaries are wrapped the same
 * way with the same document pointer. Value getters test the kind first and turn a qpdf exception
 * into nothing. Stream data is decoded through a size-limited pipeline, stopping short of a final
 * picture filter so that the encoded picture comes out whole.
 */
#include "platform/pdf/PdfObject.h"

#include "platform/NumberFormat.h"
#include "platform/pdf/PdfObject_qpdf.h"

#include <qpdf/Pipeline.hh>

#include <atomic>
#include <string>

namespace sorvane {

namespace {

// Counter behind the identities of direct objects. It is atomic because documents on different
// threads draw from this one process-wide sequence.
std::atomic<std::uint64_t> directIdentities{0};

// The length is passed explicitly, so zero bytes inside a PDF string survive the conversion.
QByteArray toBytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// qpdf keeps names with their leading "/".
QByteArray withoutSlash(const std::string& name)
{
    // "/Type" becomes "Type"; an empty string or one without the slash passes through unchanged.
    return name.empty() || name.front() != '/' ? toBytes(name) : toBytes(name.substr(1));
}

// Collects decoded bytes and stops the decoder once more than the allowed amount arrives, so that a
// compression bomb never allocates beyond the caller's budget.
class LimitedBuffer final : public Pipeline {
public:
    // The null next pipeline makes this the end of the chain: bytes stop here instead of being
    // passed on.
    explicit LimitedBuffer(std::int64_t maximum) : Pipeline("sorvane limited buffer", nullptr), m_maximum(maximum) {}

    void write(unsigned char const* data, size_t length) override
    {
        // Compares the new piece with the room left, before anything is appended. With a maximum
        // of 100 and 90 bytes held, a piece of 10 still fits and a piece of 11 is refused. The
        // flag is set before the throw so that the reason outlives the exception, whoever catches
        // it.
        if (length > static_cast<size_t>(m_maximum - static_cast<std::int64_t>(m_bytes.size()))) {
            m_exceeded = true;
            throw std::length_error("stream data above the limit");
        }
        m_bytes.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    }
    // Nothing is buffered elsewhere and there is no next pipeline to finish, so the end of the
    // data needs no work.
    void finish() override {}

    bool exceeded() const { return m_exceeded; }
    // Returned by mutable reference so that the finished bytes can be moved out rather than
    // copied.
    QByteArray& bytes() { return m_bytes; }

private:
    std::int64_t m_maximum;
    QByteArray m_bytes;
    bool m_exceeded = false;
};

// Runs the stream through qpdf's decoders into a limited buffer. The result starts as undecodable
// and is filled in just before the successful return, so bytes decoded ahead of an error are
// dropped. expectFiltering says that the stream has filters, in which case an output qpdf did not
// try to filter counts as a failure.
PdfObject::StreamData decodeInto(QPDFObjectHandle stream, std::int64_t maximumBytes, bool expectFiltering)
{
    PdfObject::StreamData result;
    LimitedBuffer buffer(maximumBytes);
    bool attempted = false;
    bool success = false;
    try {
        // Asks for decoding at the highest level, lossy filters included, with warnings suppressed
        // and no retry announced.
        success = stream.pipeStreamData(&buffer, &attempted, 0, qpdf_dl_all, true, false);
    } catch (const std::exception&) {
        success = false;
    }
    // Looked at before success, because the buffer's own exception also arrives here as a failure;
    // without this order an oversized stream would be reported as undecodable.
    if (buffer.exceeded()) {
        result.outcome = PdfObject::StreamData::Outcome::tooLarge;
        return result;
    }
    // qpdf hands over the raw bytes of a filter it cannot decode (JBIG2, CCITT fax, JPX); that is no
    // decoded data.
    if (!success || (expectFiltering && !attempted))
        return result;
    result.outcome = PdfObject::StreamData::Outcome::read;
    result.bytes = std::move(buffer.bytes());
    return result;
}

} // namespace

// Builds the wrapper that the navigating methods return. The identity is taken from the handle
// before the handle is moved into the new object.
PdfObject makePdfObject(const std::shared_ptr<QPDF>& document, QPDFObjectHandle handle)
{
    auto impl = std::make_shared<PdfObject::Impl>();
    impl->document = document;
    if (handle.isIndirect()) {
        impl->identity = QByteArray::number(handle.getObjectID()) + ' ' + QByteArray::number(handle.getGeneration());
    } else {
        // The "~" keeps these apart from indirect identities, which start with a digit: the first
        // direct object in the process is "~1", while object 12 of generation 0 is "12 0".
        // Fetching the same direct object again advances the counter and gives another identity.
        impl->identity = '~' + QByteArray::number(static_cast<qulonglong>(++directIdentities));
    }
    impl->handle = std::move(handle);
    return PdfObject(std::move(impl));
}

PdfObject::PdfObject(std::shared_ptr<const Impl> impl) : m_impl(std::move(impl)) {}
PdfObject::~PdfObject() = default;
PdfObject::PdfObject(const PdfObject&) = default;
PdfObject& PdfObject::operator=(const PdfObject&) = default;
PdfObject::PdfObject(PdfObject&&) noexcept = default;
PdfObject& PdfObject::operator=(PdfObject&&) noexcept = default;

PdfObject::Type PdfObject::type() const
{
    // Finding the type may make qpdf resolve an indirect reference, which can throw on a damaged
    // file; such an object ends up as other, like the qpdf types without a counterpart here.
    try {
        switch (m_impl->handle.getTypeCode()) {
        case ::ot_null:
            return Type::null;
        case ::ot_boolean:
            return Type::boolean;
        case ::ot_integer:
            return Type::integer;
        case ::ot_real:
            return Type::real;
        case ::ot_name:
            return Type::name;
        case ::ot_string:
            return Type::string;
        case ::ot_array:
            return Type::array;
        case ::ot_dictionary:
            return Type::dictionary;
        case ::ot_stream:
            return Type::stream;
        default:
            return Type::other;
        }
    } catch (const std::exception&) {
        return Type::other;
    }
}

const QByteArray& PdfObject::identity() const
{
    return m_impl->identity;
}

std::optional<bool> PdfObject::boolean() const
{
    try {
        if (m_impl->handle.isBool())
            return m_impl->handle.getBoolValue();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<std::int64_t> PdfObject::integer() const
{
    try {
        if (m_impl->handle.isInteger())
            return m_impl->handle.getIntValue();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<double> PdfObject::number() const
{
    // Integers are tried first and widened to double; above 2^53 the nearest double stands in for
    // the exact value.
    try {
        if (m_impl->handle.isInteger())
            return static_cast<double>(m_impl->handle.getIntValue());
        // qpdf converts reals in the process's locale; read the written number in the C spelling ourselves.
        if (m_impl->handle.isReal())
            return parseDouble(m_impl->handle.getRealValue());
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<QByteArray> PdfObject::name() const
{
    try {
        if (m_impl->handle.isName())
            return withoutSlash(m_impl->handle.getName());
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<QByteArray> PdfObject::string() const
{
    try {
        if (m_impl->handle.isString())
            return toBytes(m_impl->handle.getStringValue());
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<std::int64_t> PdfObject::count() const
{
    try {
        if (m_impl->handle.isArray())
            return m_impl->handle.getArrayNItems();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<PdfObject> PdfObject::at(std::int64_t index) const
{
    try {
        // The range is checked on the 64-bit index before it is narrowed to int below; otherwise
        // 4294967296 could turn into element 0.
        if (!m_impl->handle.isArray() || index < 0 || index >= m_impl->handle.getArrayNItems())
            return std::nullopt;
        return makePdfObject(m_impl->document, m_impl->handle.getArrayItem(static_cast<int>(index)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::pair<QByteArray, PdfObject>>> PdfObject::entries() const
{
    try {
        if (!m_impl->handle.isDictionary())
            return std::nullopt;
        std::vector<std::pair<QByteArray, PdfObject>> result;
        for (auto& [key, value] : m_impl->handle.getDictAsMap()) {
            // In PDF a null value means the same as a missing key, so the entry is left out; get
            // agrees, since qpdf's hasKey is false for a null value too.
            if (value.isNull())
                continue;
            result.emplace_back(withoutSlash(key), makePdfObject(m_impl->document, value));
        }
        return result;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<PdfObject> PdfObject::get(const QByteArray& key) const
{
    try {
        if (!m_impl->handle.isDictionary())
            return std::nullopt;
        // Callers pass keys without the slash, while qpdf stores them with it: "Parent" is looked
        // up as "/Parent".
        const std::string name = '/' + key.toStdString();
        if (!m_impl->handle.hasKey(name))
            return std::nullopt;
        return makePdfObject(m_impl->document, m_impl->handle.getKey(name));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<PdfObject> PdfObject::dictionary(const QByteArray& key) const
{
    std::optional<PdfObject> value = get(key);
    if (value && value->type() == Type::dictionary)
        return value;
    return std::nullopt;
}

std::optional<PdfObject> PdfObject::streamDictionary() const
{
    try {
        if (!m_impl->handle.isStream())
            return std::nullopt;
        return makePdfObject(m_impl->document, m_impl->handle.getDict());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Works in three steps: collect the filters with their parameters, choose the format by the last
// filter, then decode everything or everything before the picture filter. A filter entry of the
// wrong kind, or an exception from qpdf, gives the undecodable result; going over the limit is
// reported as tooLarge.
PdfObject::StreamData PdfObject::streamData(std::int64_t maximumBytes) const
{
    StreamData failed;
    try {
        QPDFObjectHandle stream = m_impl->handle;
        if (!stream.isStream())
            return failed;
        QPDFObjectHandle dictionary = stream.getDict();
        std::vector<QPDFObjectHandle> filters;
        QPDFObjectHandle filter = dictionary.getKey("/Filter");
        if (filter.isName()) {
            // A lone name is treated as a chain of one, so the code below deals with a single
            // form.
            filters.push_back(filter);
        } else if (filter.isArray()) {
            filters = filter.getArrayAsVector();
            // Each element has to be a name, because the chain's last element is read with getName
            // below.
            for (QPDFObjectHandle& element : filters)
                if (!element.isName())
                    return failed;
        } else if (!filter.isNull()) {
            return failed;
        }
        std::vector<QPDFObjectHandle> parameters;
        QPDFObjectHandle decodeParms = dictionary.getKey("/DecodeParms");
        // A lone dictionary belongs to the first filter, whatever the length of the chain.
        if (decodeParms.isArray())
            parameters = decodeParms.getArrayAsVector();
        else if (decodeParms.isDictionary())
            parameters.push_back(decodeParms);
        // Gives each filter one parameter slot, so equal indexes belong together and the last slot
        // is the last filter's. Filters [/FlateDecode /DCTDecode] with one dictionary become
        // [dictionary, null]; surplus parameters are cut off.
        parameters.resize(filters.size(), QPDFObjectHandle::newNull());

        DataFormat format = DataFormat::raw;
        if (!filters.empty()) {
            const std::string last = filters.back().getName();
            if (last == "/DCTDecode")
                format = DataFormat::jpeg;
            else if (last == "/JPXDecode")
                format = DataFormat::jpeg2000;
        }
        // Without a picture filter at the end the whole chain is decoded. An empty chain does not
        // expect filtering, as its raw bytes already are the data.
        if (format == DataFormat::raw)
            return decodeInto(stream, maximumBytes, !filters.empty());

        // Decode up to the picture filter: a scratch stream carries the raw bytes with the filters before it.
        StreamData result;
        // The picture filter is alone, so nothing has to be decoded before it: the stream's bytes
        // are copied out unfiltered, still under the limit.
        if (filters.size() == 1) {
            LimitedBuffer raw(maximumBytes);
            bool attempted = false;
            try {
                if (!stream.pipeStreamData(&raw, &attempted, 0, qpdf_dl_none, true, false))
                    return failed;
            } catch (const std::exception&) {
                if (raw.exceeded())
                    return StreamData{StreamData::Outcome::tooLarge, {}, DataFormat::raw, {}};
                return failed;
            }
            result.outcome = StreamData::Outcome::read;
            result.bytes = std::move(raw.bytes());
        } else {
            const std::shared_ptr<Buffer> rawBytes = stream.getRawStreamData();
            QPDF scratch;
            scratch.emptyPDF();
            QPDFObjectHandle partial = QPDFObjectHandle::newStream(&scratch, rawBytes);
            // Leaves out the last filter: for [/FlateDecode /DCTDecode] the scratch stream carries
            // just /FlateDecode, and decoding it yields the JPEG file's bytes.
            std::vector<QPDFObjectHandle> firstFilters(filters.begin(), filters.end() - 1);
            std::vector<QPDFObjectHandle> firstParameters;
            // Stops one short of the end to match the shortened filter list. The copies are direct
            // dictionaries, since qpdf does not let an indirect object of one document be placed
            // in another.
            for (size_t i = 0; i + 1 < parameters.size(); ++i)
                firstParameters.push_back(parameters[i].isDictionary() ? parameters[i].shallowCopy()
                                                                       : QPDFObjectHandle::newNull());
            partial.getDict().replaceKey("/Filter", QPDFObjectHandle::newArray(firstFilters));
            partial.getDict().replaceKey("/DecodeParms", QPDFObjectHandle::newArray(firstParameters));
            result = decodeInto(partial, maximumBytes, true);
            if (result.outcome != StreamData::Outcome::read)
                return result;
        }
        // Set after decoding, because decodeInto leaves the format at raw. The format tells the
        // caller that the bytes are still an encoded picture.
        result.format = format;
        if (parameters.back().isDictionary())
            result.finalDecodeParms =
                std::make_shared<const PdfObject>(makePdfObject(m_impl->document, parameters.back()));
        return result;
    } catch (const std::exception&) {
        return failed;
    }
}

} // namespace sorvane

/*
 * Recognises HEIF and AVIF files and decodes their primary image through libheif, which pulls its
 * bytes from an ImageFileReader by way of callbacks that share a FilePosition. probeHeif checks
 * the brands in the opening bytes first, then opens the file for the image's size and colour
 * profile. HeifDecoder opens the file afresh for each decode and hands the profile stored by the
 * probe to the target's conversion. A FilePosition has to outlive what openHeif returns for it,
 * because libheif keeps the pointer and reads through it again when it decodes.
 */
#include "image/ImageHeif.h"

#include "image/ColorProfile.h"
#include "image/ImageFileReader.h"
#include "image/ImageFrameDecoder.h"
#include "image/ImageProbe.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace sorvane {

void ensureHeifInitialised()
{
    static std::once_flag once;
    // A second thread arriving here waits until the first call has returned, so none goes on with
    // half-loaded codecs.
    std::call_once(once, [] { heif_init(nullptr); });
}

void HeifContextDeleter::operator()(heif_context* context) const
{
    heif_context_free(context);
}

void HeifImageDeleter::operator()(heif_image* image) const
{
    heif_image_release(image);
}

void HeifHandleDeleter::operator()(heif_image_handle* handle) const
{
    heif_image_handle_release(handle);
}

namespace {

struct OptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

// libheif reads the file through the same windowed reader as the other probes, so opening a HEIF file reads
// its boxes and not its coded data.
struct FilePosition {
    // Borrowed from the caller, as is the reader behind every decoder here.
    ImageFileReader* file = nullptr;
    // Offset of the next byte to hand out. The callbacks have to keep it current, since the reader
    // itself is asked for absolute offsets.
    std::int64_t position = 0;
};

std::int64_t positionOf(void* userData)
{
    return static_cast<FilePosition*>(userData)->position;
}

int readFrom(void* data, size_t size, void* userData)
{
    auto* state = static_cast<FilePosition*>(userData);
    auto* out = static_cast<char*>(data);
    // The reader may return a shorter run than asked for, so the copy goes on until the request is
    // filled. An empty run means the end of the file or a failed read, and the non-zero result
    // tells libheif that the read failed.
    while (size > 0) {
        const QByteArrayView bytes = state->file->bytes(state->position, std::int64_t(size));
        if (bytes.isEmpty())
            return 1;
        std::memcpy(out, bytes.data(), size_t(bytes.size()));
        out += bytes.size();
        size -= size_t(bytes.size());
        state->position += bytes.size();
    }
    return 0;
}

int seekTo(std::int64_t position, void* userData)
{
    auto* state = static_cast<FilePosition*>(userData);
    // A seek to exactly the end of the file is allowed; a read from there then fails.
    if (position < 0 || position > state->file->size())
        return 1;
    state->position = position;
    return 0;
}

heif_reader_grow_status waitForSize(std::int64_t target, void* userData)
{
    // The file is complete from the start, so there is nothing to wait for: a size is either
    // reached already or beyond the end.
    return target <= static_cast<FilePosition*>(userData)->file->size() ? heif_reader_grow_status_size_reached
                                                                       : heif_reader_grow_status_size_beyond_eof;
}

// The leading 1 is the version of libheif's reader interface. The table holds no state of its own,
// so all open files can share it.
const heif_reader fileReader{1, positionOf, readFrom, seekTo, waitForSize};

// Members are destroyed in reverse order, so the handle is released before the context it came
// from.
struct OpenedHeif {
    HeifContext context;
    HeifHandle primary;
};

std::optional<OpenedHeif> openHeif(FilePosition& position)
{
    ensureHeifInitialised();
    OpenedHeif opened{HeifContext(heif_context_alloc()), nullptr};
    if (!opened.context)
        return std::nullopt;
    if (heif_context_read_from_reader(opened.context.get(), &fileReader, &position, nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(opened.context.get(), &primary).code != heif_error_Ok)
        return std::nullopt;
    // Ownership passes to the result only after the call has succeeded; the early returns above
    // have no handle to release.
    opened.primary.reset(primary);
    return opened;
}

// The brands of the file-type box tell a HEIF file from other files of the same box structure (MP4 video).
std::optional<QString> heifType(ImageFileReader& file)
{
    // The file-type box starts with its size at 0 and "ftyp" at 4, then the major brand at 8, a
    // minor version at 12 and the compatible brands from 16 on.
    const QByteArray header = file.bytes(0, 64).toByteArray();
    if (header.size() < 16 || header.sliced(4, 4) != "ftyp")
        return std::nullopt;
    // The box size is capped at the bytes read. A box of 24 bytes gives two compatible brands, at
    // 16 and 20; a box longer than 64 bytes is searched in its first 64 only.
    const qsizetype boxSize = std::min<qsizetype>(readBigEndian(header, 0, 4), header.size());
    QList<QByteArray> brands{header.sliced(8, 4)};
    for (qsizetype at = 16; at + 4 <= boxSize; at += 4)
        brands.append(header.sliced(at, 4));
    const auto has = [&brands](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&brands](const char* name) { return brands.contains(name); });
    };
    // The codec brands are tested before the general ones, so a file with major brand mif1 that
    // also lists heic is reported as image/heic. Without a decoder for the codec the file is not
    // claimed at all.
    if (has({"heic", "heix", "heim", "heis", "hevc", "hevx"}))
        return heif_have_decoder_for_format(heif_compression_HEVC) ? std::optional(QStringLiteral("image/heic"))
                                                                     : std::nullopt;
    if (has({"avif", "avis"}))
        return heif_have_decoder_for_format(heif_compression_AV1) ? std::optional(QStringLiteral("image/avif"))
                                                                    : std::nullopt;
    // These brands name the structure and no codec, so there is no decoder to ask for at this
    // point.
    if (has({"mif1", "msf1"}))
        return QStringLiteral("image/heif");
    return std::nullopt;
}

QByteArray rawProfile(const heif_image_handle* handle)
{
    // Only the two ICC kinds carry profile bytes. A colour description given as plain code numbers
    // yields an empty array, the same as no profile.
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return {};
    QByteArray profile(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), '\0');
    if (profile.isEmpty() || heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
        return {};
    return profile;
}

class HeifDecoder final : public ImageFrameDecoder {
public:
    // Both references are kept, not copied, so the reader and the probe have to outlive the
    // decoder.
    HeifDecoder(ImageFileReader& file, const ImageProbe& probe) : m_position{&file, 0}, m_probe(probe) {}

    QImage decode(std::int64_t index, const ColorProfile& target) override
    {
        if (index != 0)
            return {};
        // An earlier decode leaves the position wherever libheif stopped reading, so it goes back
        // to the start before the file is opened again.
        m_position.position = 0;
        const std::optional<OpenedHeif> opened = openHeif(m_position);
        if (!opened)
            return {};
        const bool hasAlpha = heif_image_handle_has_alpha_channel(opened->primary.get());
        std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
        // The file's own transformations (rotation, mirroring, cropping) are applied here, once; HEIF states
        // no separate orientation on top of them.
        options->ignore_transformations = 0;
        // The copy below takes one byte per channel, so deeper samples have to be brought down to
        // 8 bits.
        options->convert_hdr_to_8bit = 1;
        heif_image* decoded = nullptr;
        if (heif_decode_image(opened->primary.get(), &decoded, heif_colorspace_RGB,
                              hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
                .code
            != heif_error_Ok)
            return {};
        // Takes ownership at once, so the returns below release the decoded image.
        const HeifImage image(decoded);
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
        const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
        const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
        if (!plane || width < 1 || height < 1)
            return {};
        QImage result(width, height, QImage::Format_RGBA8888);
        if (result.isNull())
            return {};
        const bool premultiplied = hasAlpha && heif_image_handle_is_premultiplied_alpha(opened->primary.get());
        for (int y = 0; y < height; ++y) {
            // The stride can be larger than the row's pixels need, so rows are located by it and
            // copied one at a time.
            const uint8_t* in = plane + std::size_t(y) * std::size_t(stride);
            uint8_t* out = result.scanLine(y);
            if (hasAlpha) {
                std::memcpy(out, in, std::size_t(width) * 4);
                if (premultiplied) {
                    for (int x = 0; x < width; ++x) {
                        // Dividing by alpha undoes the premultiplication, with half of alpha added
                        // to round. A channel of 64 under alpha 128 becomes (16320 + 64) / 128 =
                        // 128. The cap at 255 catches channels larger than their alpha, and pixels
                        // with alpha 0 are left as they are, which avoids a division by zero.
                        const int alpha = out[x * 4 + 3];
                        for (int c = 0; c < 3 && alpha > 0; ++c)
                            out[x * 4 + c] = uint8_t(std::min(255, (out[x * 4 + c] * 255 + alpha / 2) / alpha));
                    }
                }
            } else {
                // Without alpha libheif delivers three bytes per pixel, so each is widened to four
                // and made opaque.
                for (int x = 0; x < width; ++x) {
                    std::memcpy(out + x * 4, in + x * 3, 3);
                    out[x * 4 + 3] = 255;
                }
            }
        }
        // This comes after the alpha step because the conversion is given straight colour values.
        // An empty profile is passed on as it is.
        target.convertFromEmbedded(result, m_probe.frames.front().iccProfile);
        return result;
    }

private:
    FilePosition m_position;
    const ImageProbe& m_probe;
};

} // namespace

std::optional<ImageProbe> probeHeif(ImageFileReader& file)
{
    std::optional<QString> type = heifType(file);
    if (!type)
        return std::nullopt;
    // Declared before the opened file so that it is destroyed after it.
    FilePosition position{&file, 0};
    const std::optional<OpenedHeif> opened = openHeif(position);
    if (!opened)
        return std::nullopt;
    ImageProbe probe;
    probe.container = ImageContainer::heif;
    probe.typeIdentifier = *type;
    ImageFrameInfo frame;
    // The primary image's size after its transformations, which is the size the decoder gives.
    frame.pixelWidth = heif_image_handle_get_width(opened->primary.get());
    frame.pixelHeight = heif_image_handle_get_height(opened->primary.get());
    frame.iccProfile = rawProfile(opened->primary.get());
    probe.frames.push_back(std::move(frame));
    return probe;
}

std::unique_ptr<ImageFrameDecoder> makeHeifDecoder(ImageFileReader& file, const ImageProbe& probe)
{
    return std::make_unique<HeifDecoder>(file, probe);
}

} // namespace sorvane

/*
 * Recognises HEIF and AVIF files, describes their pictures and decodes them to 8-bit RGBA through
 * libheif. The probe checks the brands, opens the container and records a size and profile per
 * frame; the decoder opens the container again on its first decode and keeps it. Both take their
 * frame list from openHeif, so an index means the same picture in each. libheif pulls its bytes
 * through callbacks on a FilePosition, which must stay at its address while the context lives.
 * Decoding takes one of three paths: HDR light, deep samples through a profile, or plain 8 bits.
 */
#include "platform/image/ImageHeif.h"

#include "platform/image/ColorProfile.h"
#include "platform/image/ImageFileReader.h"
#include "platform/image/ImageFrameDecoder.h"
#include "platform/image/ImageHdr.h"
#include "platform/image/ImageProbe.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace sorvane {

void ensureHeifInitialised()
{
    // Threads that arrive during the first call wait until it is done, so none goes on with a
    // half-finished set-up.
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

// The deleters are defined here because the header only forward-declares libheif's types, so code
// that includes it need not include libheif.
void HeifContextDeleter::operator()(heif_context* context) const
{
    heif_context_free(context);
}

// unique_ptr does not call its deleter for a null pointer, so a null image never reaches this.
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
    // Borrowed, not owned: the reader must outlive every context that reads through this.
    ImageFileReader* file = nullptr;
    std::int64_t position = 0;
};

// In this and the next three callbacks, userData is the FilePosition that openHeif gave to
// libheif.
std::int64_t positionOf(void* userData)
{
    return static_cast<FilePosition*>(userData)->position;
}

// Fills all of the requested size or fails; 0 tells libheif that it worked. The loop is there
// because one call to the reader may give fewer bytes than asked for.
int readFrom(void* data, size_t size, void* userData)
{
    auto* state = static_cast<FilePosition*>(userData);
    auto* out = static_cast<char*>(data);
    while (size > 0) {
        const QByteArrayView bytes = state->file->bytes(state->position, std::int64_t(size));
        // Nothing more can be had, at the end of the file for example. Without this exit the loop
        // would never end.
        if (bytes.isEmpty())
            return 1;
        std::memcpy(out, bytes.data(), size_t(bytes.size()));
        out += bytes.size();
        size -= size_t(bytes.size());
        state->position += bytes.size();
    }
    return 0;
}

// Moves the position only and reads nothing. The end itself is a valid target: in a file of 1000
// bytes, 1000 is accepted and 1001 refused.
int seekTo(std::int64_t position, void* userData)
{
    auto* state = static_cast<FilePosition*>(userData);
    if (position < 0 || position > state->file->size())
        return 1;
    state->position = position;
    return 0;
}

// The file has its full size from the start, so there is never anything to wait for: a target is
// either within it or beyond its end.
heif_reader_grow_status waitForSize(std::int64_t target, void* userData)
{
    return target <= static_cast<FilePosition*>(userData)->file->size() ? heif_reader_grow_status_size_reached
                                                                       : heif_reader_grow_status_size_beyond_eof;
}

// The leading 1 is the version of libheif's reader interface, which these four callbacks make up.
// At namespace scope the table outlives the contexts that read through it.
const heif_reader fileReader{1, positionOf, readFrom, seekTo, waitForSize};

// The pictures of a HEIF file as frames: the primary image first, as the file asks to be shown, then its other
// top-level images (a collection's, or a burst's) in file order. Thumbnails, alpha and depth images belong to
// the image they describe and are no frames of their own. Image sequences are tracks, which libheif here does
// not read.
struct OpenedHeif {
    HeifContext context;
    std::vector<heif_item_id> frames;

    // Null for an index out of range as well as for an image libheif cannot describe, so callers
    // need one check for both.
    HeifHandle handle(std::int64_t index) const
    {
        heif_image_handle* raw = nullptr;
        if (index < 0 || index >= std::int64_t(frames.size())
            || heif_context_get_image_handle(context.get(), frames[std::size_t(index)], &raw).code != heif_error_Ok)
            return nullptr;
        return HeifHandle(raw);
    }
};

// libheif keeps the address of `position` and reads through it again when pictures are decoded,
// long after this returns. The caller must therefore keep it alive and in place for as long as the
// result.
std::optional<OpenedHeif> openHeif(FilePosition& position)
{
    ensureHeifInitialised();
    OpenedHeif opened{HeifContext(heif_context_alloc()), {}};
    if (!opened.context)
        return std::nullopt;
    if (heif_context_read_from_reader(opened.context.get(), &fileReader, &position, nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_item_id primary = 0;
    if (heif_context_get_primary_image_ID(opened.context.get(), &primary).code != heif_error_Ok)
        return std::nullopt;
    const int count = heif_context_get_number_of_top_level_images(opened.context.get());
    std::vector<heif_item_id> topLevel(std::size_t(std::max(count, 0)));
    // The call returns how many IDs it really wrote, and the list is cut to that, so no unfilled
    // zero entry becomes a frame.
    topLevel.resize(std::size_t(
        heif_context_get_list_of_top_level_image_IDs(opened.context.get(), topLevel.data(), int(topLevel.size()))));
    // The primary image usually is in the top-level list too, so the loop leaves it out. With
    // primary 3 and top-level images 1, 2, 3 the frames are 3, 1, 2.
    opened.frames.push_back(primary);
    for (const heif_item_id id : topLevel) {
        if (id != primary)
            opened.frames.push_back(id);
    }
    return opened;
}

// The brands of the file-type box tell a HEIF file from other files of the same box structure (MP4 video).
std::optional<QString> heifType(ImageFileReader& file)
{
    // Enough for the major brand, the minor version and twelve compatible brands; brands further
    // on are not looked at.
    const QByteArray header = file.bytes(0, 64).toByteArray();
    // The length is tested first because the slices below need their bytes to exist.
    if (header.size() < 16 || header.sliced(4, 4) != "ftyp")
        return std::nullopt;
    // Limits the search to the box, so that the bytes of the next box are not taken for brands. A
    // stated size below 20 leaves just the major brand.
    const qsizetype boxSize = std::min<qsizetype>(HeaderBytes(header).u32BigEndian(0), header.size());
    QList<QByteArray> brands{header.sliced(8, 4)};
    // Compatible brands start at 16, since bytes 12 to 15 hold the minor version. A box of 24
    // bytes gives those at 16 and 20.
    for (qsizetype at = 16; at + 4 <= boxSize; at += 4)
        brands.append(header.sliced(at, 4));
    const auto has = [&brands](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&brands](const char* name) { return brands.contains(name); });
    };
    // The brands that name a codec go before the general ones, because HEIC and AVIF files
    // commonly list mif1 as well and would otherwise be typed as plain HEIF without the decoder
    // check. With no decoder for the codec the file is not claimed at all.
    if (has({"heic", "heix", "heim", "heis", "hevc", "hevx"}))
        return heif_have_decoder_for_format(heif_compression_HEVC) ? std::optional(QStringLiteral("image/heic"))
                                                                     : std::nullopt;
    if (has({"avif", "avis"}))
        return heif_have_decoder_for_format(heif_compression_AV1) ? std::optional(QStringLiteral("image/avif"))
                                                                    : std::nullopt;
    // These brands name the container's structure and no codec, so there is no decoder to ask for
    // here.
    if (has({"mif1", "msf1"}))
        return QStringLiteral("image/heif");
    return std::nullopt;
}

// libheif allocates the nclx description for the caller, who has to free it.
struct NclxDeleter {
    void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};

// A colour space stated as code points (primaries and transfer) becomes an ICC profile when it is not sRGB's
// own; transfers without an 8-bit meaning here (PQ, HLG) are left as they are.
QByteArray nclxProfile(const heif_image_handle* handle)
{
    heif_color_profile_nclx* raw = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &raw).code != heif_error_Ok || !raw)
        return {};
    const std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(raw);
    // BT.709 has sRGB's primaries and white, and unspecified primaries name no space to convert
    // from; both give no profile.
    if (nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5
        || nclx->color_primaries == heif_color_primaries_unspecified)
        return {};
    ColorProfile::TransferCurve curve = ColorProfile::TransferCurve::sRGB;
    switch (nclx->transfer_characteristics) {
    case heif_transfer_characteristic_linear:
        curve = ColorProfile::TransferCurve::linear;
        break;
    // These are all treated as sRGB's curve, the value set above. Display P3 with the IEC
    // 61966-2-1 transfer, for example, becomes a profile of P3 primaries and the sRGB curve.
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_unspecified:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
    case heif_transfer_characteristic_IEC_61966_2_1:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
        break;
    default:
        return {};
    }
    // The points are positional: white first, then red, green and blue.
    return ColorProfile::iccProfileFor({QPointF(nclx->color_primary_white_x, nclx->color_primary_white_y),
                                        QPointF(nclx->color_primary_red_x, nclx->color_primary_red_y),
                                        QPointF(nclx->color_primary_green_x, nclx->color_primary_green_y),
                                        QPointF(nclx->color_primary_blue_x, nclx->color_primary_blue_y)},
                                       curve);
}

// What hdrColour hands to decodeHdr; whether there is one decides if a picture takes the HDR path.
struct HdrColour {
    HdrTransfer transfer = HdrTransfer::pq;
    ColorProfile::Chromaticities primaries;
};

// The transfer and primaries of a picture coded for high-dynamic-range screens; none for any other.
std::optional<HdrColour> hdrColour(const heif_image_handle* handle)
{
    heif_color_profile_nclx* raw = nullptr;
    // A picture that libheif reports with an ICC profile is never treated as HDR here; only code
    // points can state PQ or HLG.
    if (heif_image_handle_get_color_profile_type(handle) != heif_color_profile_type_nclx
        || heif_image_handle_get_nclx_color_profile(handle, &raw).code != heif_error_Ok || !raw)
        return std::nullopt;
    const std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(raw);
    HdrColour colour;
    if (nclx->transfer_characteristics == heif_transfer_characteristic_ITU_R_BT_2100_0_PQ)
        colour.transfer = HdrTransfer::pq;
    else if (nclx->transfer_characteristics == heif_transfer_characteristic_ITU_R_BT_2100_0_HLG)
        colour.transfer = HdrTransfer::hlg;
    else
        return std::nullopt;
    // The file's own primaries are kept, so PQ in P3 and PQ in BT.2020 each convert by their own
    // matrix.
    colour.primaries = {QPointF(nclx->color_primary_white_x, nclx->color_primary_white_y),
                        QPointF(nclx->color_primary_red_x, nclx->color_primary_red_y),
                        QPointF(nclx->color_primary_green_x, nclx->color_primary_green_y),
                        QPointF(nclx->color_primary_blue_x, nclx->color_primary_blue_y)};
    return colour;
}

// The ICC profile of a picture: made from its code points or copied as the file holds it. Empty
// when there is none or it cannot be read.
QByteArray rawProfile(const heif_image_handle* handle)
{
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_nclx)
        return nclxProfile(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return {};
    // libheif writes the profile without being told the buffer's size, so the buffer must have the
    // full size beforehand.
    QByteArray profile(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), '\0');
    if (profile.isEmpty() || heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
        return {};
    return profile;
}

// One picture decoded into one interleaved plane of the chroma asked for.
struct InterleavedPicture {
    // Owns the memory that `plane` points into, so the plane is valid only as long as this is.
    HeifImage image;
    const uint8_t* plane = nullptr;
    // Bytes from one row to the next, which can be more than the pixels take up.
    int stride = 0;
    int width = 0;
    int height = 0;
    // The bits a sample uses, not those it is stored in: 10 for 10-bit samples kept in two bytes.
    int bitDepth = 0;
};

std::optional<InterleavedPicture> decodeInterleaved(const heif_image_handle* handle, heif_chroma chroma,
                                                    heif_decoding_options* options)
{
    heif_image* decoded = nullptr;
    if (heif_decode_image(handle, &decoded, heif_colorspace_RGB, chroma, options).code != heif_error_Ok)
        return std::nullopt;
    // Owned from here on, so the early return below releases it.
    InterleavedPicture picture{HeifImage(decoded)};
    picture.plane = heif_image_get_plane_readonly(picture.image.get(), heif_channel_interleaved, &picture.stride);
    picture.width = heif_image_get_width(picture.image.get(), heif_channel_interleaved);
    picture.height = heif_image_get_height(picture.image.get(), heif_channel_interleaved);
    picture.bitDepth = heif_image_get_bits_per_pixel_range(picture.image.get(), heif_channel_interleaved);
    // The callers compute the largest sample as (1 << bitDepth) - 1 and hold samples in 16 bits,
    // so a depth outside 1 to 16 is refused here for both.
    if (!picture.plane || picture.width < 1 || picture.height < 1 || picture.bitDepth < 1 || picture.bitDepth > 16)
        return std::nullopt;
    return picture;
}

// Decodes frames of one file and keeps the container open between calls. Each decode may move the
// one shared file position, so calls must not overlap. The reader and the probe are borrowed and
// must outlive the decoder.
class HeifDecoder final : public ImageFrameDecoder {
public:
    HeifDecoder(ImageFileReader& file, const ImageProbe& probe) : m_position{&file, 0}, m_probe(probe) {}

    // Any failure gives a null image. The path is chosen from the picture itself: HDR first, then
    // deep samples if the target offers a conversion for their profile, otherwise 8 bits.
    QImage decode(std::int64_t index, const ColorProfile& target) override
    {
        if (!m_opened) {
            // An earlier attempt that failed may have left the position anywhere in the file. As
            // m_opened then stays empty, the next call starts over from here.
            m_position.position = 0;
            m_opened = openHeif(m_position);
            if (!m_opened)
                return {};
        }
        const HeifHandle handle = m_opened->handle(index);
        if (!handle)
            return {};
        const bool hasAlpha = heif_image_handle_has_alpha_channel(handle.get());
        std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
        // The file's own transformations (rotation, mirroring, cropping) are applied here, once; HEIF states
        // no separate orientation on top of them.
        options->ignore_transformations = 0;
        // This has to come before the test for deep samples, as PQ and HLG pictures usually have
        // more than 8 bits too, and nclxProfile gives them no profile that would carry their
        // transfer.
        if (const std::optional<HdrColour> hdr = hdrColour(handle.get()))
            return decodeHdr(handle.get(), *hdr, hasAlpha, options.get());
        // Deep samples with a profile go through it at their full depth, so that shadows keep their levels.
        if (heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8) {
            // When the target has no deep conversion for this profile, the picture falls through
            // to the 8-bit path.
            if (const auto deep = target.deepConversionFrom(m_probe.frame(index).iccProfile))
                return decodeDeep(handle.get(), *deep, hasAlpha, options.get());
        }
        // Makes libheif give one byte a sample for deeper pictures too; the copying below counts
        // on 3 or 4 bytes a pixel.
        options->convert_hdr_to_8bit = 1;
        heif_image* decoded = nullptr;
        if (heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                              hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
                .code
            != heif_error_Ok)
            return {};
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
        // The result's format holds straight alpha, so colour that was multiplied by alpha has to
        // be divided by it again.
        const bool premultiplied = hasAlpha && heif_image_handle_is_premultiplied_alpha(handle.get());
        for (int y = 0; y < height; ++y) {
            // Rows are copied one by one because the source and the result may pad theirs
            // differently.
            const uint8_t* in = plane + std::size_t(y) * std::size_t(stride);
            uint8_t* out = result.scanLine(y);
            if (hasAlpha) {
                std::memcpy(out, in, std::size_t(width) * 4);
                if (premultiplied) {
                    for (int x = 0; x < width; ++x) {
                        const int alpha = out[x * 4 + 3];
                        // Colour 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128. At alpha 0
                        // nothing can be recovered and the pixel is left as it is; the limit of
                        // 255 catches colour larger than its alpha.
                        for (int c = 0; c < 3 && alpha > 0; ++c)
                            out[x * 4 + c] = uint8_t(std::min(255, (out[x * 4 + c] * 255 + alpha / 2) / alpha));
                    }
                }
            } else {
                for (int x = 0; x < width; ++x) {
                    std::memcpy(out + x * 4, in + x * 3, 3);
                    out[x * 4 + 3] = 255;
                }
            }
        }
        // Comes after the division by alpha, because a profile's curves are not linear and would
        // give other colours for multiplied values.
        target.convertFromEmbedded(result, m_probe.frame(index).iccProfile);
        return result;
    }

private:
    // Samples of more than eight bits, widened to sixteen and converted through the picture's profile.
    static QImage decodeDeep(const heif_image_handle* handle, const ColorProfile::DeepConversion& conversion,
                             bool hasAlpha, heif_decoding_options* options)
    {
        options->convert_hdr_to_8bit = 0;
        const std::optional<InterleavedPicture> picture = decodeInterleaved(
            handle, hasAlpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE, options);
        // The loop below reads two bytes a sample, so a picture that comes back with 8 bits or
        // fewer is refused.
        if (!picture || picture->bitDepth < 9)
            return {};
        // `plane` still points into `picture`, which must therefore live until the last row is
        // read.
        const auto [plane, stride, width, height, bitDepth] =
            std::tuple(picture->plane, picture->stride, picture->width, picture->height, picture->bitDepth);
        QImage result(width, height, QImage::Format_RGBA8888);
        if (result.isNull())
            return {};
        const int channels = hasAlpha ? 4 : 3;
        const std::uint32_t largest = (std::uint32_t(1) << bitDepth) - 1;
        const bool premultiplied = hasAlpha && heif_image_handle_is_premultiplied_alpha(handle);
        // One row of four channels, used again for each row, whether or not the source has alpha.
        std::vector<std::uint16_t> row(std::size_t(width) * 4);
        for (int y = 0; y < height; ++y) {
            const uint8_t* in = plane + std::size_t(y) * std::size_t(stride);
            for (int x = 0; x < width; ++x) {
                // Alpha starts at the largest value, so a picture without an alpha channel is
                // widened to a fully opaque 65535.
                std::uint32_t samples[4] = {0, 0, 0, largest};
                for (int c = 0; c < channels; ++c) {
                    const std::size_t at = (std::size_t(x) * std::size_t(channels) + std::size_t(c)) * 2;
                    // The low byte comes first: FF 03 is 0x03FF, or 1023, the largest 10-bit
                    // sample. The limit keeps the widening below within 16 bits.
                    samples[c] = std::min<std::uint32_t>(in[at] | (in[at + 1] << 8), largest);
                }
                // Done at full depth, before widening and conversion. Even at 16 bits the product,
                // 65535 * 65535 plus half the divisor, fits in 32 bits.
                for (int c = 0; c < 3 && premultiplied && samples[3] > 0; ++c)
                    samples[c] = std::min(largest, (samples[c] * largest + samples[3] / 2) / samples[3]);
                // Rescales with rounding so that the largest sample becomes 65535: of 10 bits, 512
                // becomes 32800 and 1023 becomes 65535.
                for (int c = 0; c < 4; ++c)
                    row[std::size_t(x) * 4 + std::size_t(c)] = std::uint16_t((samples[c] * 65535 + largest / 2) / largest);
            }
            conversion.convertRow(row.data(), result.scanLine(y), width);
        }
        return result;
    }

    // PQ and HLG samples are read at their full depth and their light converted to sRGB; cut to 8 bits first,
    // they would keep the other transfer's meaning (washed-out greys) and band in the shadows.
    static QImage decodeHdr(const heif_image_handle* handle, const HdrColour& colour, bool hasAlpha,
                            heif_decoding_options* options)
    {
        // PQ and HLG can also come in 8 bits, which libheif gives as one byte a sample; the layout
        // asked for and the copying below both follow this flag.
        const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
        options->convert_hdr_to_8bit = 0;
        const heif_chroma chroma = deep ? hasAlpha ? heif_chroma_interleaved_RRGGBBAA_LE
                                                   : heif_chroma_interleaved_RRGGBB_LE
                                   : hasAlpha ? heif_chroma_interleaved_RGBA
                                              : heif_chroma_interleaved_RGB;
        const std::optional<InterleavedPicture> picture = decodeInterleaved(handle, chroma, options);
        if (!picture)
            return {};
        const auto [plane, stride, width, height, bitDepth] =
            std::tuple(picture->plane, picture->stride, picture->width, picture->height, picture->bitDepth);
        const int channels = hasAlpha ? 4 : 3;
        const std::uint32_t largest = (std::uint32_t(1) << bitDepth) - 1;
        const bool premultiplied = hasAlpha && heif_image_handle_is_premultiplied_alpha(handle);
        // hdrToSrgb takes 16-bit samples, so the whole picture is copied into a tightly packed
        // buffer, 8-bit samples included.
        std::vector<std::uint16_t> samples(std::size_t(width) * std::size_t(height) * std::size_t(channels));
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = plane + std::size_t(y) * std::size_t(stride);
            std::uint16_t* out = samples.data() + std::size_t(y) * std::size_t(width) * std::size_t(channels);
            for (int i = 0; i < width * channels; ++i) {
                // Samples are not limited to the largest value here, since hdrToSrgb limits each
                // one itself.
                if (deep)
                    out[i] = std::uint16_t(row[2 * i] | (row[2 * i + 1] << 8));
                else
                    out[i] = row[i];
            }
            // Alpha was multiplied onto the coded values, so it has to be divided out before
            // hdrToSrgb turns them into light; its curves are not linear.
            for (int x = 0; premultiplied && x < width; ++x) {
                std::uint16_t* pixel = out + x * channels;
                const std::uint32_t alpha = pixel[3];
                for (int c = 0; c < 3 && alpha > 0; ++c)
                    pixel[c] = std::uint16_t(std::min(largest, (pixel[c] * largest + alpha / 2) / alpha));
            }
        }
        // The stride is counted in samples and has no padding. The returned image has pixels of
        // its own, so the buffer can go when this returns.
        return hdrToSrgb({.samples = samples.data(), .width = width, .height = height, .stride = width * channels,
                          .bitDepth = bitDepth, .alpha = hasAlpha},
                         colour.transfer, colour.primaries);
    }

    // Declared before m_opened and so destroyed after it, because the open context holds this
    // member's address.
    FilePosition m_position;
    const ImageProbe& m_probe;
    // Empty until a decode has opened the file successfully.
    std::optional<OpenedHeif> m_opened;
};

} // namespace

// None both for a file of another type and for one libheif cannot open. Only the descriptions of
// the pictures are asked for; no pixels are decoded.
std::optional<ImageProbe> probeHeif(ImageFileReader& file)
{
    std::optional<QString> type = heifType(file);
    if (!type)
        return std::nullopt;
    // Declared before `opened` so that it outlives the context that reads through it.
    FilePosition position{&file, 0};
    const std::optional<OpenedHeif> opened = openHeif(position);
    if (!opened)
        return std::nullopt;
    ImageProbe probe;
    probe.typeIdentifier = *type;
    for (std::int64_t index = 0; index < std::int64_t(opened->frames.size()); ++index) {
        ImageFrameInfo frame;
        // An image whose description cannot be read states no size, and is refused as damaged when selected.
        if (const HeifHandle handle = opened->handle(index)) {
            // The size after the image's transformations, which is the size the decoder gives.
            frame.pixelWidth = heif_image_handle_get_width(handle.get());
            frame.pixelHeight = heif_image_handle_get_height(handle.get());
            frame.iccProfile = rawProfile(handle.get());
            // The images of one file commonly share a profile; one copy serves them all.
            if (!probe.frames.empty() && probe.frames.back().iccProfile == frame.iccProfile)
                frame.iccProfile = probe.frames.back().iccProfile;
        }
        // Added even when the image could not be described, so that each frame keeps the index
        // under which the decoder looks it up.
        probe.frames.push_back(std::move(frame));
    }
    return probe;
}

// Reads nothing yet; the file is opened by the first decode. Both arguments are kept by reference
// and must outlive the decoder.
std::unique_ptr<ImageFrameDecoder> makeHeifDecoder(ImageFileReader& file, const ImageProbe& probe)
{
    return std::make_unique<HeifDecoder>(file, probe);
}

} // namespace sorvane

#include "platform/fonts/FontProgram.h"

#include "platform/fonts/FontProgram_harfbuzz.h"

#include <hb-subset.h>

#include <memory>

namespace sorvane {

QByteArray FontProgram::subset(const std::vector<std::uint32_t>& glyphs) const
{
    const std::unique_ptr<hb_subset_input_t, decltype(&hb_subset_input_destroy)> input(hb_subset_input_create_or_fail(),
        hb_subset_input_destroy);
    if (!input)
        return QByteArray();
    hb_set_t* kept = hb_subset_input_glyph_set(input.get());
    hb_set_add(kept, 0);
    for (const std::uint32_t glyph : glyphs)
        hb_set_add(kept, glyph);
    // No character map is needed: the PDF names glyphs by number and maps them to text itself. Hinting is
    // dropped: PDF viewers draw outlines unhinted at any scale.
    hb_set_clear(hb_subset_input_unicode_set(input.get()));
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
    const std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)> subset(
        hb_subset_or_fail(m_impl->face, input.get()), hb_face_destroy);
    if (!subset)
        return QByteArray();
    const std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)> blob(hb_face_reference_blob(subset.get()),
        hb_blob_destroy);
    unsigned int length = 0;
    const char* data = hb_blob_get_data(blob.get(), &length);
    return QByteArray(data, static_cast<qsizetype>(length));
}

} // namespace sorvane

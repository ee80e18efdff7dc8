#include "platform/fonts/TextShaper.h"

#include "platform/fonts/FontFace_freetype.h"

#include <iterator>
#include <memory>

namespace sorvane {

ShapedLine shapeLine(const QString& text, const std::vector<ShapingRun>& runs, GlyphSetting setting)
{
    // The default features, or those less kerning and ligatures.
    const hb_feature_t plain[] = {{HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
                                  {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
                                  {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END}};
    const hb_feature_t* features = setting == GlyphSetting::plain ? plain : nullptr;
    const unsigned int featureCount = setting == GlyphSetting::plain ? std::size(plain) : 0;
    ShapedLine line;
    double pen = 0;
    // The buffer goes with its owner, also when collecting the glyphs fails for want of memory.
    const std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> owner(hb_buffer_create(), &hb_buffer_destroy);
    hb_buffer_t* const buffer = owner.get();
    for (const ShapingRun& run : runs) {
        if (run.length <= 0)
            continue;
        hb_buffer_clear_contents(buffer);
        // The whole line is the context, so shaping at a run's edges sees its neighbours.
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.utf16()), static_cast<int>(text.size()),
                            static_cast<unsigned int>(run.start), static_cast<int>(run.length));
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        hb_font_t* font = run.face.impl().harfBuzzFont;
        hb_shape(font, buffer, features, featureCount);
        unsigned int count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        // Positions come in 26.6 pixels of a size with one pixel per design unit.
        const double scale = run.pointSize / (64.0 * run.face.impl().face->units_per_EM);
        for (unsigned int i = 0; i < count; ++i) {
            line.glyphs.push_back({static_cast<qsizetype>(infos[i].cluster), pen + positions[i].x_offset * scale});
            pen += positions[i].x_advance * scale;
        }
    }
    line.width = pen;
    return line;
}

} // namespace sorvane

#pragma once

// Private to the font sources: what a FontProgram holds.

#include "platform/fonts/FontProgram.h"

#include <hb-ot.h>
#include <hb.h>

#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace sorvane {

struct FontProgram::Impl {
    QRawFont font;
    // The tables HarfBuzz asked for, kept alive as long as the face that reads them.
    std::map<hb_tag_t, QByteArray> tables;
    hb_face_t* face = nullptr;
    // At one unit per font unit, for advances and metrics.
    hb_font_t* designFont = nullptr;
    // At 64 units per point of each size shaped so far.
    std::map<std::int64_t, hb_font_t*> sizedFonts;
    hb_buffer_t* buffer = nullptr;
    Outlines outlines = Outlines::trueType;
    QString postScriptName;
    Metrics metrics;
    int unitsPerEm = 1000;
    std::optional<std::unordered_map<std::uint32_t, char32_t>> characters;
    // Advances asked for so far, by glyph; -1 for one not looked up yet.
    std::vector<int> advances;
    // For a twin: the raw font the layout measured with, and its glyphs translated to the twin's.
    std::optional<QRawFont> layoutFont;
    std::optional<std::unordered_map<std::uint32_t, std::uint32_t>> twinGlyphs;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl();

    hb_font_t* sizedFont(double pointSize);
};

} // namespace sorvane

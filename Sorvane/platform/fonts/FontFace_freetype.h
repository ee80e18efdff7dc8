#pragma once

// Private to the font sources: what a FontFace holds.

#include "platform/fonts/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

namespace sorvane {

struct FontFace::Impl {
    // The program an embedded face reads from, kept alive as long as the face.
    std::shared_ptr<const QByteArray> program;
    FT_Face face = nullptr;
    hb_font_t* harfBuzzFont = nullptr;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl();
    bool prepare();
};

} // namespace sorvane

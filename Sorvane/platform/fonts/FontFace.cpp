#include "platform/fonts/FontFace.h"

#include "platform/fonts/FontFace_freetype.h"

#include <fontconfig/fontconfig.h>

#include <QHash>

#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

namespace {

// Each thread has its own FreeType library: faces are used only by the thread that made them.
FT_Library threadLibrary()
{
    struct Library {
        FT_Library library = nullptr;
        Library() { FT_Init_FreeType(&library); }
        ~Library()
        {
            if (library)
                FT_Done_FreeType(library);
        }
    };
    thread_local Library library;
    return library.library;
}

// fontconfig's objects, each released by its owner on every path out of a lookup.
struct FontconfigRelease {
    void operator()(FcPattern* pattern) const noexcept { FcPatternDestroy(pattern); }
    void operator()(FcObjectSet* objects) const noexcept { FcObjectSetDestroy(objects); }
    void operator()(FcFontSet* set) const noexcept { FcFontSetDestroy(set); }
};
template <typename Object>
using FontconfigOwner = std::unique_ptr<Object, FontconfigRelease>;

struct InstalledFile {
    std::string path;
    int index = 0;
};

// Lists the installed scalable faces whose property equals the value exactly; fontconfig's list answers
// only with real matches.
std::vector<InstalledFile> listInstalled(const char* property, const QString& value)
{
    static std::mutex mutex;
    static QHash<QString, std::vector<InstalledFile>> cache;
    const QString key = QString::fromLatin1(property) + u'\n' + value;
    const std::lock_guard lock(mutex);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return found.value();
    // The regular faces come first, in the order listed, then the other styles.
    std::vector<InstalledFile> files;
    std::vector<InstalledFile> otherStyles;
    const QByteArray utf8 = value.toUtf8();
    const FontconfigOwner<FcPattern> pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), property, reinterpret_cast<const FcChar8*>(utf8.constData()));
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    const FontconfigOwner<FcObjectSet> objects(FcObjectSetBuild(FC_FILE, FC_INDEX, FC_STYLE, static_cast<char*>(nullptr)));
    if (const FontconfigOwner<FcFontSet> set{FcFontList(nullptr, pattern.get(), objects.get())}) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
                continue;
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            FcChar8* style = nullptr;
            const bool regular = FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style) == FcResultMatch
                                 && (std::string_view(reinterpret_cast<const char*>(style)) == "Regular"
                                     || std::string_view(reinterpret_cast<const char*>(style)) == "Book");
            (regular ? files : otherStyles).push_back({reinterpret_cast<const char*>(file), index});
        }
    }
    files.insert(files.end(), std::make_move_iterator(otherStyles.begin()), std::make_move_iterator(otherStyles.end()));
    cache.insert(key, files);
    return files;
}

} // namespace

FontFace::Impl::~Impl()
{
    if (harfBuzzFont)
        hb_font_destroy(harfBuzzFont);
    if (face)
        FT_Done_Face(face);
}

FontFace::FontFace(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}

std::optional<FontFace> FontFace::fromProgram(std::shared_ptr<const QByteArray> program)
{
    if (!program || program->isEmpty() || !threadLibrary())
        return std::nullopt;
    auto impl = std::make_shared<Impl>();
    impl->program = std::move(program);
    if (FT_New_Memory_Face(threadLibrary(), reinterpret_cast<const FT_Byte*>(impl->program->constData()),
                           static_cast<FT_Long>(impl->program->size()), 0, &impl->face)
            != 0
        || !impl->prepare())
        return std::nullopt;
    return FontFace(std::move(impl));
}

std::optional<FontFace> FontFace::firstLoadable(const char* property, const QString& value)
{
    for (const InstalledFile& file : listInstalled(property, value)) {
        auto impl = std::make_shared<Impl>();
        if (FT_New_Face(threadLibrary(), file.path.c_str(), file.index, &impl->face) == 0 && impl->prepare())
            return FontFace(std::move(impl));
    }
    return std::nullopt;
}

std::optional<FontFace> FontFace::installed(const QString& postScriptName)
{
    return firstLoadable(FC_POSTSCRIPT_NAME, postScriptName);
}

std::optional<FontFace> FontFace::installedFamily(const QString& familyName)
{
    return firstLoadable(FC_FAMILY, familyName);
}

bool FontFace::isInstalled(const QString& name)
{
    return !listInstalled(FC_FAMILY, name).empty() || !listInstalled(FC_POSTSCRIPT_NAME, name).empty()
           || !listInstalled(FC_FULLNAME, name).empty();
}

QString FontFace::withoutSubsetTag(const QString& postScriptName)
{
    const qsizetype plus = postScriptName.lastIndexOf(u'+');
    return plus < 0 ? postScriptName : postScriptName.mid(plus + 1);
}

bool FontFace::Impl::prepare()
{
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0)
        return false;
    // One pixel per design unit, so that HarfBuzz reports design advances; unhinted, as a typesetter lays out
    // text for print.
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(face->units_per_EM) * 64, 72, 72) != 0)
        return false;
    harfBuzzFont = hb_ft_font_create_referenced(face);
    if (!harfBuzzFont)
        return false;
    hb_ft_font_set_load_flags(harfBuzzFont, FT_LOAD_NO_HINTING);
    return true;
}

QString FontFace::familyName() const
{
    return m_impl->face->family_name ? QString::fromUtf8(m_impl->face->family_name) : QString();
}

QString FontFace::postScriptName() const
{
    const char* name = FT_Get_Postscript_Name(m_impl->face);
    return name ? QString::fromUtf8(name) : QString();
}

double FontFace::lineGap() const
{
    const FT_Face face = m_impl->face;
    const double gap = static_cast<double>(face->height - face->ascender + face->descender);
    return gap > 0 ? gap / face->units_per_EM : 0;
}

bool FontFace::isBold() const
{
    return (m_impl->face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
}

bool FontFace::isItalic() const
{
    return (m_impl->face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
}

} // namespace sorvane

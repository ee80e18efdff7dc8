#include "platform/fonts/FontFace.h"

#include "platform/fonts/FontFace_freetype.h"

#include <fontconfig/fontconfig.h>

#include <QHash>
#include <QLatin1StringView>
#include <QRegularExpression>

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
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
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
    const FontconfigOwner<FcObjectSet> objects(
        FcObjectSetBuild(FC_FILE, FC_INDEX, FC_STYLE, FC_WEIGHT, FC_SLANT, static_cast<char*>(nullptr)));
    if (const FontconfigOwner<FcFontSet> set{FcFontList(nullptr, pattern.get(), objects.get())}) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
                continue;
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            int weight = FC_WEIGHT_REGULAR;
            int slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
            FcChar8* style = nullptr;
            const bool regular = FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style) == FcResultMatch
                                 && (std::string_view(reinterpret_cast<const char*>(style)) == "Regular"
                                     || std::string_view(reinterpret_cast<const char*>(style)) == "Book");
            (regular ? files : otherStyles).push_back({reinterpret_cast<const char*>(file), index, weight, slant});
        }
    }
    files.insert(files.end(), std::make_move_iterator(otherStyles.begin()), std::make_move_iterator(otherStyles.end()));
    cache.insert(key, files);
    return files;
}


// The families fontconfig's configuration binds strongly to a family: its metric aliases, faces made to the
// same widths (Nimbus Sans for Helvetica, Liberation Serif for Times New Roman). The families it adds with a
// weak binding are fallbacks of other designs and do not count.
std::vector<QString> metricAliases(const QString& family)
{
    const QByteArray utf8 = family.toUtf8();
    const FontconfigOwner<FcPattern> pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.constData()));
    std::vector<QString> aliases;
    if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern))
        return aliases;
    FcValue value;
    FcValueBinding binding;
    // Value 0 is the family itself.
    for (int id = 1; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, id, &value, &binding) == FcResultMatch; ++id)
        if (value.type == FcTypeString && binding == FcValueBindingStrong)
            aliases.push_back(QString::fromUtf8(reinterpret_cast<const char*>(value.u.s)));
    return aliases;
}

// A font's name taken apart into a family and the style it asks for: a PostScript name such as
// "Helvetica-BoldOblique", "TimesNewRomanPS-BoldMT" or "Arial,Bold" names its family before the first "-" or
// ",", with the makers' "MT" and "PS" after it.
struct StyledName {
    QString family;
    bool bold = false;
    bool italic = false;
};

StyledName styledName(const QString& name)
{
    const QString base = FontFace::withoutSubsetTag(name);
    const qsizetype split = base.indexOf(QRegularExpression(QStringLiteral("[-,]")));
    StyledName styled{split < 0 ? base : base.left(split)};
    for (const QLatin1StringView suffix : {QLatin1StringView("PSMT"), QLatin1StringView("MT"), QLatin1StringView("PS")})
        if (styled.family.size() > suffix.size() && styled.family.endsWith(suffix)) {
            styled.family.chop(suffix.size());
            break;
        }
    const QString style = split < 0 ? QString() : base.mid(split + 1).toLower();
    styled.bold = style.contains(u"bold") || style.contains(u"black") || style.contains(u"heavy") || style.contains(u"demi");
    styled.italic = style.contains(u"ital") || style.contains(u"obli");
    return styled;
}

// The installed face that stands in for a font of this name by a metric alias of its family, in the weight
// and slant its name asks for. The whole name is tried as a family first ("Times New Roman", "Nimbus Sans
// L"), then the family a PostScript name gives.
std::optional<InstalledFile> findMetricCompatible(const QString& name)
{
    const StyledName styled = styledName(name);
    for (const QString& family : {FontFace::withoutSubsetTag(name), styled.family}) {
        for (const QString& alias : metricAliases(family)) {
            for (const InstalledFile& file : listInstalled(FC_FAMILY, alias)) {
                if ((file.weight >= FC_WEIGHT_DEMIBOLD) == styled.bold && (file.slant != FC_SLANT_ROMAN) == styled.italic)
                    return file;
            }
        }
    }
    return std::nullopt;
}

std::optional<InstalledFile> metricCompatibleFile(const QString& name)
{
    static std::mutex mutex;
    static QHash<QString, std::optional<InstalledFile>> cache;
    {
        const std::lock_guard lock(mutex);
        if (const auto found = cache.constFind(name); found != cache.constEnd())
            return found.value();
    }
    // Looked up outside the lock: the listing takes a lock of its own.
    std::optional<InstalledFile> file = findMetricCompatible(name);
    const std::lock_guard lock(mutex);
    cache.insert(name, file);
    return file;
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

std::optional<FontFace> FontFace::loaded(const std::string& path, int index)
{
    auto impl = std::make_shared<Impl>();
    if (FT_New_Face(threadLibrary(), path.c_str(), index, &impl->face) == 0 && impl->prepare())
        return FontFace(std::move(impl));
    return std::nullopt;
}

std::optional<FontFace> FontFace::firstLoadable(const char* property, const QString& value)
{
    for (const InstalledFile& file : listInstalled(property, value))
        if (std::optional<FontFace> face = loaded(file.path, file.index))
            return face;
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

std::optional<FontFace> FontFace::metricCompatible(const QString& name)
{
    const std::optional<InstalledFile> file = metricCompatibleFile(name);
    return file ? loaded(file->path, file->index) : std::nullopt;
}

bool FontFace::isInstalled(const QString& name)
{
    return !listInstalled(FC_FAMILY, name).empty() || !listInstalled(FC_POSTSCRIPT_NAME, name).empty()
           || !listInstalled(FC_FULLNAME, name).empty() || metricCompatibleFile(name);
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

double FontFace::ascender() const
{
    return static_cast<double>(m_impl->face->ascender) / m_impl->face->units_per_EM;
}

double FontFace::descender() const
{
    return static_cast<double>(m_impl->face->descender) / m_impl->face->units_per_EM;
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

/*
 * Compares assembled ELF64 sample objects byte for byte with a layout written out by hand, and
 * runs the programs linked from the samples. Each SampleObject describes one object: its sections,
 * names, symbols, relocations, code and size. The parameterised fixture loads the matching file
 * into an ElfObject, and each test checks one part of it against that description. Section indexes
 * tie the parts together, so the order of the expected sections is as binding as their content.
 * The program tests look at exit status and output instead.
 */
#include <elf.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ProgramRun.h"

namespace {

// The macro must expand to a string literal, since QStringLiteral accepts nothing else. Both the
// objects and the runnable programs are looked up under this folder.
const QString samplesDir = QStringLiteral(SORVANE_SAMPLES_DIR);

// The objects are assembled on bare file names, so the FILE symbol holds exactly these names. Every
// offset behind .strtab follows from their lengths.
constexpr std::string_view fibolistSource = "fibolist.asm";
constexpr std::string_view scopemarkSource = "scopemark.asm";

// Rounds up to the next multiple of 16 and leaves exact multiples alone: 0x307 becomes 0x310,
// while 0x310 stays.
constexpr std::uint64_t alignUp16(std::uint64_t value)
{
    return (value + 15) / 16 * 16;
}

// .strtab holds a leading zero byte, the FILE symbol's name and "printf", "main", "print", "format", each
// with its zero byte; .rela.text starts at the next multiple of 16 behind it and ends the file.
constexpr std::uint64_t fibolistStrtabSize(std::size_t nameLength)
{
    // The 27 is the leading zero byte, the file name's own zero byte, and 7 + 5 + 6 + 7 for the
    // four symbol names with theirs. The 12 characters of fibolist.asm give 39 bytes.
    return nameLength + 27;
}
constexpr std::uint64_t fibolistRelaOffset(std::size_t nameLength)
{
    // .strtab starts at 0x2e0. With 39 bytes it ends at 0x307, so the relocations start at 0x310.
    return alignUp16(0x2e0 + fibolistStrtabSize(nameLength));
}
constexpr std::uint64_t fibolistFileSize(std::size_t nameLength)
{
    // Two relocation entries of 24 bytes each make up the 0x30, so fibolist.asm leads to a file of
    // 0x340 bytes.
    return fibolistRelaOffset(nameLength) + 0x30;
}

// .strtab holds a leading zero byte, the FILE symbol's name and "here", "..@3.mordor", "here.there",
// "everywhere", "tjosan"; the file is padded to a multiple of 16 behind it.
constexpr std::uint64_t scopemarkStrtabSize(std::size_t nameLength)
{
    // The 48 is two zero bytes, the leading one and the file name's, plus 5 + 12 + 11 + 11 + 7 for
    // the five symbol names with theirs.
    return nameLength + 48;
}
constexpr std::uint64_t scopemarkFileSize(std::size_t nameLength)
{
    // The 13 characters of scopemark.asm give a table of 61 bytes from 0x280 to 0x2bd, and padding
    // takes the file to 0x2c0.
    return alignUp16(0x280 + scopemarkStrtabSize(nameLength));
}

// The layout arithmetic reproduces the sizes of objects whose FILE symbol holds a longer path.
static_assert(fibolistFileSize(27) == 848);
// 27 + 27 = 54 bytes from 0x2e0 end at 0x316, which rounds up to 0x320; the 0x30 bytes of
// relocations then end at 848.
static_assert(fibolistRelaOffset(27) == 0x320);
// 26 + 48 = 74 bytes from 0x280 end at 0x2ca, which rounds up to 0x2d0, or 720.
static_assert(scopemarkFileSize(26) == 720);

// Filled by position in the tables below, so the field order matters. It follows Elf64_Shdr
// without the address, which the test expects to be zero for every section.
struct ExpectedSection {
    std::string name;
    Elf64_Word type;
    Elf64_Xword flags;
    Elf64_Off offset;
    Elf64_Xword size;
    Elf64_Word link;
    Elf64_Word info;
    Elf64_Xword alignment;
    Elf64_Xword entrySize;
};

// The value is an offset into the symbol's section, as usual in a relocatable object. The section
// is an index into the section table or a reserved one such as SHN_ABS.
struct ExpectedSymbol {
    std::string name;
    Elf64_Addr value;
    unsigned type;
    unsigned binding;
    Elf64_Section section;
};

// The symbol is an index into the expected symbols, counting the null entry at 0. The type comes
// before it, the reverse of their order in r_info from the high bits down.
struct ExpectedRelocation {
    Elf64_Addr offset;
    Elf64_Word type;
    Elf64_Word symbol;
    Elf64_Sxword addend;
};

// Positions in sections and symbols are the ELF indexes, so both begin with the null entry. The
// two name lists give string table contents instead: they leave out empty names and follow the
// order of the bytes in the table, which may differ from the order of the symbols.
struct SampleObject {
    std::string label;
    QString objectName;
    std::vector<ExpectedSection> sections;
    std::vector<std::string> sectionNames;
    std::vector<std::string> symbolNames;
    std::vector<ExpectedSymbol> symbols;
    std::vector<ExpectedRelocation> relocations;
    std::vector<std::uint8_t> text;
    std::uint64_t fileSize;
};

// Failure messages name the object instead of dumping its expectations as bytes.
void PrintTo(const SampleObject& sample, std::ostream* stream)
{
    *stream << sample.label;
}

constexpr Elf64_Xword allocExec = SHF_ALLOC | SHF_EXECINSTR;

SampleObject fibolist()
{
    const std::size_t nameLength = fibolistSource.size();
    return {
        .label = "fibolist",
        .objectName = QStringLiteral("fibolist.o"),
        .sections = {
            {"", SHT_NULL, 0, 0, 0, 0, 0, 0, 0},
            {".text", SHT_PROGBITS, allocExec, 0x1c0, 0x3e, 0, 0, 16, 0},
            {".shstrtab", SHT_STRTAB, 0, 0x200, 0x2c, 0, 0, 1, 0},
            {".symtab", SHT_SYMTAB, 0, 0x230, 0xa8, 4, 5, 8, 0x18},
            {".strtab", SHT_STRTAB, 0, 0x2e0, fibolistStrtabSize(nameLength), 0, 0, 1, 0},
            {".rela.text", SHT_RELA, 0, fibolistRelaOffset(nameLength), 0x30, 3, 1, 8, 0x18},
        },
        .sectionNames = {".text", ".shstrtab", ".symtab", ".strtab", ".rela.text"},
        .symbolNames = {std::string(fibolistSource), "printf", "main", "print", "format"},
        .symbols = {
            {"", 0, STT_NOTYPE, STB_LOCAL, SHN_UNDEF},
            {std::string(fibolistSource), 0, STT_FILE, STB_LOCAL, SHN_ABS},
            {"", 0, STT_SECTION, STB_LOCAL, 1},
            {"print", 0x0f, STT_NOTYPE, STB_LOCAL, 1},
            {"format", 0x37, STT_NOTYPE, STB_LOCAL, 1},
            {"printf", 0, STT_NOTYPE, STB_GLOBAL, SHN_UNDEF},
            {"main", 0, STT_NOTYPE, STB_GLOBAL, 1},
        },
        .relocations = {
            {0x13, R_X86_64_64, 2, 0x37},
            {0x22, R_X86_64_PC32, 5, -4},
        },
        // The relocated fields hold zeros: with explicit addends the assembler leaves everything to the
        // relocation entries.
        .text = {
            0x53,
            0xb9, 0x5a, 0x00, 0x00, 0x00,
            0x48, 0x31, 0xc0,
            0x48, 0x31, 0xdb,
            0x48, 0xff, 0xc3,
            0x50,
            0x51,
            0x48, 0xbf, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x48, 0x89, 0xc6,
            0x48, 0x31, 0xc0,
            0xe8, 0x00, 0x00, 0x00, 0x00,
            0x59,
            0x58,
            0x48, 0x89, 0xc2,
            0x48, 0x89, 0xd8,
            0x48, 0x01, 0xd3,
            0xff, 0xc9,
            0x75, 0xda,
            0x5b,
            0xc3,
            0x25, 0x32, 0x30, 0x6c, 0x64, 0x0a, 0x00,
        },
        .fileSize = fibolistFileSize(nameLength),
    };
}

// With one section fewer than fibolist, the headers end at 64 + 5 * 64 = 0x180 and .text starts
// there. The symbol table holds eight entries of 0x18 bytes, 0xc0 in all. Its info value 6 says
// that six local symbols come first, so a new local would move it along with every later offset.
SampleObject scopemark()
{
    const std::size_t nameLength = scopemarkSource.size();
    return {
        .label = "scopemark",
        .objectName = QStringLiteral("scopemark.o"),
        .sections = {
            {"", SHT_NULL, 0, 0, 0, 0, 0, 0, 0},
            {".text", SHT_PROGBITS, allocExec, 0x180, 9, 0, 0, 16, 0},
            {".shstrtab", SHT_STRTAB, 0, 0x190, 0x21, 0, 0, 1, 0},
            {".symtab", SHT_SYMTAB, 0, 0x1c0, 0xc0, 4, 6, 8, 0x18},
            {".strtab", SHT_STRTAB, 0, 0x280, scopemarkStrtabSize(nameLength), 0, 0, 1, 0},
        },
        .sectionNames = {".text", ".shstrtab", ".symtab", ".strtab"},
        .symbolNames = {std::string(scopemarkSource), "here", "..@3.mordor", "here.there", "everywhere", "tjosan"},
        .symbols = {
            {"", 0, STT_NOTYPE, STB_LOCAL, SHN_UNDEF},
            {std::string(scopemarkSource), 0, STT_FILE, STB_LOCAL, SHN_ABS},
            {"", 0, STT_SECTION, STB_LOCAL, 1},
            {"here", 0, STT_NOTYPE, STB_LOCAL, 1},
            {"..@3.mordor", 5, STT_NOTYPE, STB_LOCAL, 1},
            {"here.there", 6, STT_NOTYPE, STB_LOCAL, 1},
            {"everywhere", 7, STT_NOTYPE, STB_GLOBAL, 1},
            {"tjosan", 8, STT_NOTYPE, STB_GLOBAL, 1},
        },
        .relocations = {},
        .text = {0x74, 0x04, 0x70, 0x01, 0xf4, 0x90, 0xc3, 0xc3, 0xc3},
        .fileSize = scopemarkFileSize(nameLength),
    };
}

// A string table as the assembler writes it: a leading zero byte, then every name with its zero byte.
QByteArray stringTable(const std::vector<std::string>& names)
{
    // Offset 0 must read as the empty string, which is how nameless sections and symbols refer to
    // the table.
    QByteArray table(1, '\0');
    for (const std::string& name : names) {
        table.append(name.data(), static_cast<qsizetype>(name.size()));
        table.append('\0');
    }
    return table;
}

// Read-only view of an ELF64 object. Every read is bounds-checked so that a malformed object fails the
// test instead of reading past the buffer.
class ElfObject {
public:
    explicit ElfObject(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    const QByteArray& bytes() const { return m_bytes; }

    // T must be trivially copyable, as its bytes are filled in directly from the file in the
    // host's byte order.
    template <typename T>
    T read(std::uint64_t offset) const
    {
        // The offset is tested first so that the subtraction cannot wrap; adding offset and
        // sizeof(T) instead could overflow for a huge offset and pass.
        if (offset > static_cast<std::uint64_t>(m_bytes.size())
            || sizeof(T) > static_cast<std::uint64_t>(m_bytes.size()) - offset)
            throw std::out_of_range("read past the end of the object");
        T value;
        // Copying avoids a cast to T, which would need the offset to be suitably aligned in the
        // buffer.
        std::memcpy(&value, m_bytes.constData() + offset, sizeof(T));
        return value;
    }

    Elf64_Ehdr header() const { return read<Elf64_Ehdr>(0); }

    // Takes the count and start of the table from the file header. Each entry goes through read(),
    // so a table that runs past the end throws instead of coming back short.
    std::vector<Elf64_Shdr> sections() const
    {
        const Elf64_Ehdr elfHeader = header();
        std::vector<Elf64_Shdr> result;
        for (std::uint64_t index = 0; index < elfHeader.e_shnum; ++index)
            result.push_back(read<Elf64_Shdr>(elfHeader.e_shoff + index * sizeof(Elf64_Shdr)));
        return result;
    }

    QByteArray contents(const Elf64_Shdr& section) const
    {
        // mid() would quietly shorten a range that runs past the end, so it is refused here first,
        // in the same overflow-proof order as in read().
        if (section.sh_offset > static_cast<std::uint64_t>(m_bytes.size())
            || section.sh_size > static_cast<std::uint64_t>(m_bytes.size()) - section.sh_offset)
            throw std::out_of_range("section past the end of the object");
        return m_bytes.mid(static_cast<qsizetype>(section.sh_offset), static_cast<qsizetype>(section.sh_size));
    }

    // The zero-terminated string at offset inside a string table section.
    std::string stringAt(const Elf64_Shdr& table, std::uint64_t offset) const
    {
        const QByteArray data = contents(table);
        // An offset equal to the table size is refused too, since not even a zero byte is left
        // there. Offset 0 in a normal table finds its zero byte at once and gives the empty
        // string.
        if (offset >= static_cast<std::uint64_t>(data.size()))
            throw std::out_of_range("string past the end of its table");
        const qsizetype start = static_cast<qsizetype>(offset);
        const qsizetype end = data.indexOf('\0', start);
        if (end < 0)
            throw std::out_of_range("string without its zero byte");
        return data.mid(start, end - start).toStdString();
    }

    std::string sectionName(const Elf64_Shdr& section) const
    {
        // Parses the section headers afresh on each call; at() throws if the header names a string
        // table index that does not exist.
        return stringAt(sections().at(header().e_shstrndx), section.sh_name);
    }

    // Steps by the size of Entry, not by the section's own entry size, which the section header
    // test checks separately. A remainder too small for a whole entry is left out: 0xa8 bytes of
    // 24-byte symbols give seven.
    template <typename Entry>
    std::vector<Entry> entries(const Elf64_Shdr& section) const
    {
        std::vector<Entry> result;
        for (std::uint64_t offset = 0; offset + sizeof(Entry) <= section.sh_size; offset += sizeof(Entry))
            result.push_back(read<Entry>(section.sh_offset + offset));
        return result;
    }

    // Returns the first match as a reference into the given vector, so that vector must outlive
    // the result; do not pass a temporary. For SHT_STRTAB the first match would be .shstrtab,
    // which is why the symbol names are found through sh_link instead.
    const Elf64_Shdr& sectionOfType(const std::vector<Elf64_Shdr>& all, Elf64_Word type) const
    {
        for (const Elf64_Shdr& section : all)
            if (section.sh_type == type)
                return section;
        throw std::runtime_error("no section of the requested type");
    }

private:
    QByteArray m_bytes;
};

ElfObject loadObject(const QString& name)
{
    QFile file(samplesDir + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + file.fileName().toStdString());
    return ElfObject(file.readAll());
}

// st_info packs two values into one byte, the binding in the upper four bits and the type in the
// lower four. A global symbol without a type is 0x10, a local FILE symbol 0x04.
unsigned symbolBinding(const Elf64_Sym& symbol)
{
    return symbol.st_info >> 4;
}

unsigned symbolType(const Elf64_Sym& symbol)
{
    return symbol.st_info & 0xfu;
}

// Loads the object anew for each test. ElfObject has no default constructor, so the pointer stays
// empty until SetUp, and object() may be used only after that.
class SampleObjectTest : public testing::TestWithParam<SampleObject> {
protected:
    void SetUp() override { m_object = std::make_unique<ElfObject>(loadObject(GetParam().objectName)); }
    const ElfObject& object() const { return *m_object; }

private:
    std::unique_ptr<ElfObject> m_object;
};

TEST_P(SampleObjectTest, elfHeaderDescribesAnX86_64RelocatableObject)
{
    const Elf64_Ehdr header = object().header();
    // The ABI version and padding bytes must be zero as well, so all 16 bytes are compared at
    // once.
    const unsigned char identification[EI_NIDENT] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3, ELFCLASS64, ELFDATA2LSB,
        EV_CURRENT, ELFOSABI_SYSV, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(header.e_ident, identification, EI_NIDENT), 0);
    EXPECT_EQ(header.e_type, ET_REL);
    EXPECT_EQ(header.e_machine, EM_X86_64);
    EXPECT_EQ(header.e_machine, 62);
    EXPECT_EQ(header.e_version, EV_CURRENT);
    EXPECT_EQ(header.e_entry, 0u);
    EXPECT_EQ(header.e_phoff, 0u);
    EXPECT_EQ(header.e_phentsize, 0u);
    EXPECT_EQ(header.e_phnum, 0u);
    // The section headers follow the 64-byte file header directly, as an object has no program
    // headers to put between them.
    EXPECT_EQ(header.e_shoff, 64u);
    EXPECT_EQ(header.e_shentsize, 64u);
    EXPECT_EQ(header.e_shnum, GetParam().sections.size());
    EXPECT_EQ(header.e_shstrndx, 2u);
    EXPECT_EQ(header.e_flags, 0u);
    EXPECT_EQ(header.e_ehsize, 64u);
}

TEST_P(SampleObjectTest, sectionHeadersMatchTheLayout)
{
    const std::vector<Elf64_Shdr> sections = object().sections();
    const std::vector<ExpectedSection>& expected = GetParam().sections;
    // Stops here on a different count, because the loop indexes both lists by the expected size.
    ASSERT_EQ(sections.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE("section " + std::to_string(index));
        const Elf64_Shdr& section = sections[index];
        EXPECT_EQ(object().sectionName(section), expected[index].name);
        EXPECT_EQ(section.sh_type, expected[index].type);
        EXPECT_EQ(section.sh_flags, expected[index].flags);
        EXPECT_EQ(section.sh_addr, 0u);
        EXPECT_EQ(section.sh_offset, expected[index].offset);
        EXPECT_EQ(section.sh_size, expected[index].size);
        EXPECT_EQ(section.sh_link, expected[index].link);
        EXPECT_EQ(section.sh_info, expected[index].info);
        EXPECT_EQ(section.sh_addralign, expected[index].alignment);
        EXPECT_EQ(section.sh_entsize, expected[index].entrySize);
    }
}

TEST_P(SampleObjectTest, stringTablesHoldExactlyTheNames)
{
    const std::vector<Elf64_Shdr> sections = object().sections();
    ASSERT_EQ(sections.size(), GetParam().sections.size());
    // Compares whole tables, so a missing, extra or reordered name fails even if every lookup by
    // offset would still work. Sections 2 and 4 are .shstrtab and .strtab in both samples.
    EXPECT_EQ(object().contents(sections.at(2)), stringTable(GetParam().sectionNames));
    EXPECT_EQ(object().contents(sections.at(4)), stringTable(GetParam().symbolNames));
}

TEST_P(SampleObjectTest, symbolsMatchTheTable)
{
    const std::vector<Elf64_Shdr> sections = object().sections();
    const Elf64_Shdr& symbolTable = object().sectionOfType(sections, SHT_SYMTAB);
    const Elf64_Shdr& names = sections.at(symbolTable.sh_link);
    const std::vector<Elf64_Sym> symbols = object().entries<Elf64_Sym>(symbolTable);
    const std::vector<ExpectedSymbol>& expected = GetParam().symbols;
    ASSERT_EQ(symbols.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE("symbol " + std::to_string(index));
        const Elf64_Sym& symbol = symbols[index];
        EXPECT_EQ(object().stringAt(names, symbol.st_name), expected[index].name);
        // Any offset that lands on a zero byte reads as an empty name, so the offset itself is
        // checked to be 0.
        if (expected[index].name.empty()) {
            EXPECT_EQ(symbol.st_name, 0u);
        }
        EXPECT_EQ(symbol.st_value, expected[index].value);
        EXPECT_EQ(symbol.st_size, 0u);
        EXPECT_EQ(symbolType(symbol), expected[index].type);
        EXPECT_EQ(symbolBinding(symbol), expected[index].binding);
        EXPECT_EQ(symbol.st_other, STV_DEFAULT);
        EXPECT_EQ(symbol.st_shndx, expected[index].section);
    }
}

TEST_P(SampleObjectTest, relocationsMatchTheTable)
{
    std::vector<Elf64_Rela> relocations;
    // Gathers the entries of all relocation sections before comparing. Scopemark has none, so its
    // empty list must match an empty list.
    for (const Elf64_Shdr& section : object().sections()) {
        EXPECT_NE(section.sh_type, SHT_REL) << "relocations without addends";
        if (section.sh_type == SHT_RELA) {
            EXPECT_EQ(object().sectionName(section), ".rela.text");
            for (const Elf64_Rela& relocation : object().entries<Elf64_Rela>(section))
                relocations.push_back(relocation);
        }
    }
    const std::vector<ExpectedRelocation>& expected = GetParam().relocations;
    ASSERT_EQ(relocations.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE("relocation " + std::to_string(index));
        EXPECT_EQ(relocations[index].r_offset, expected[index].offset);
        // The upper half of r_info is the symbol index and the lower half the type: symbol 5 with
        // R_X86_64_PC32, which is 2, is stored as 0x500000002.
        EXPECT_EQ(relocations[index].r_info >> 32, expected[index].symbol);
        EXPECT_EQ(relocations[index].r_info & 0xffffffffu, expected[index].type);
        EXPECT_EQ(relocations[index].r_addend, expected[index].addend);
    }
}

TEST_P(SampleObjectTest, textHoldsExactlyTheCode)
{
    const std::vector<Elf64_Shdr> sections = object().sections();
    ASSERT_GT(sections.size(), 1u);
    const QByteArray text = object().contents(sections[1]);
    // Plain char may be signed, so the bytes are converted first: 0xb9 would otherwise be compared
    // as -71 with 185.
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_THAT(bytes, testing::ElementsAreArray(GetParam().text));
}

// Every byte that neither a header nor a section covers is padding and must be zero, and the file ends
// where the layout says.
TEST_P(SampleObjectTest, fileHasTheLayoutSizeAndZeroPadding)
{
    const QByteArray& bytes = object().bytes();
    ASSERT_EQ(static_cast<std::uint64_t>(bytes.size()), GetParam().fileSize);
    std::vector<bool> covered(static_cast<std::size_t>(bytes.size()), false);
    // A failed ASSERT leaves only this lambda, before it writes out of range; the test itself goes
    // on with the next part.
    const auto cover = [&](std::uint64_t offset, std::uint64_t size) {
        ASSERT_LE(offset + size, covered.size());
        for (std::uint64_t position = offset; position < offset + size; ++position)
            covered[position] = true;
    };
    const Elf64_Ehdr header = object().header();
    cover(0, sizeof(Elf64_Ehdr));
    cover(header.e_shoff, std::uint64_t {header.e_shnum} * header.e_shentsize);
    for (const Elf64_Shdr& section : object().sections()) {
        if (section.sh_type != SHT_NULL) {
            // Sections start on multiples of 16 even where their own alignment is 1 or 8.
            EXPECT_EQ(section.sh_offset % 16, 0u);
            cover(section.sh_offset, section.sh_size);
        }
    }
    for (std::size_t position = 0; position < covered.size(); ++position) {
        // In fibolist, .text ends at 0x1fe and .shstrtab starts at 0x200, so the two bytes between
        // them are checked here.
        if (!covered[position]) {
            EXPECT_EQ(bytes[static_cast<qsizetype>(position)], '\0') << "at offset " << position;
        }
    }
}

// The label becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Samples, SampleObjectTest, testing::Values(fibolist(), scopemark()),
    [](const testing::TestParamInfo<SampleObject>& sample) { return sample.param.label; });

TEST(ScopemarkObjectTest, needsAndReferencesNothingAndExportsOnlyItsTwoGlobals)
{
    const ElfObject object = loadObject(QStringLiteral("scopemark.o"));
    const std::vector<Elf64_Shdr> sections = object.sections();
    for (const Elf64_Shdr& section : sections) {
        EXPECT_NE(section.sh_type, SHT_REL);
        EXPECT_NE(section.sh_type, SHT_RELA);
    }
    const Elf64_Shdr& symbolTable = object.sectionOfType(sections, SHT_SYMTAB);
    const std::vector<Elf64_Sym> symbols = object.entries<Elf64_Sym>(symbolTable);
    std::set<std::string> globals;
    // Starts at 1 because the null symbol at index 0 is itself undefined and would fail the check.
    // The FILE symbol passes, as its section is SHN_ABS.
    for (std::size_t index = 1; index < symbols.size(); ++index) {
        const std::string name = object.stringAt(sections.at(symbolTable.sh_link), symbols[index].st_name);
        EXPECT_NE(symbols[index].st_shndx, SHN_UNDEF) << name;
        if (symbolBinding(symbols[index]) != STB_LOCAL)
            globals.insert(name);
    }
    EXPECT_EQ(globals, (std::set<std::string> {"everywhere", "tjosan"}));
}

// Runs a sample program with no arguments, an empty environment and stdin on /dev/null.
sorvane::test::ProgramRun runSample(const QString& path)
{
    return sorvane::test::runProgram({.executable = path});
}

// A newline at the end adds no empty last line, but empty lines in between are kept: "a\n\nb"
// gives "a", "" and "b". Text after the last newline counts as a line.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start != text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// Pads with spaces on the left and never cuts a number wider than the width. The comparison guards
// the unsigned subtraction, which would otherwise wrap to a huge count.
std::string rightAligned(std::uint64_t number, std::size_t width)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    // to_chars writes no zero byte, so the end of the text comes from the returned pointer. The
    // largest 64-bit number has 20 digits and fits the buffer.
    const std::string text(digits, result.ptr);
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

TEST(FibolistProgramTest, printsNinetyFibonacciNumbersAndExitsWithTheLowByteOfTheNinetieth)
{
    std::vector<std::string> expectedLines;
    std::uint64_t current = 0;
    std::uint64_t next = 1;
    // Each round records F(index) before stepping on, so the lines run from F(0) to F(89) and the
    // loop leaves F(90) in current. All values used, up to F(91), fit in 64 bits.
    for (int index = 0; index < 90; ++index) {
        expectedLines.push_back(rightAligned(current, 20));
        const std::uint64_t sum = current + next;
        current = next;
        next = sum;
    }
    // current now holds F(90), which main leaves in rax when it returns.
    const int expectedStatus = static_cast<int>(current & 0xffu);

    const sorvane::test::ProgramRun run = runSample(samplesDir + QStringLiteral("/fibolist"));
    EXPECT_EQ(run.outcome, sorvane::ChildProcess::Outcome::exit(expectedStatus));
    // The literal stands beside the computed status so that a mistake in the loop above cannot go
    // unnoticed; the first and last lines are pinned below for the same reason.
    EXPECT_EQ(run.outcome, sorvane::ChildProcess::Outcome::exit(120));

    const std::string output = run.standardOutput.toStdString();
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.back(), '\n');
    const std::vector<std::string> lines = splitLines(output);
    ASSERT_EQ(lines.size(), 90u);
    EXPECT_EQ(lines.front(), "                   0");
    EXPECT_EQ(lines.back(), " 1779979416004714189");
    EXPECT_EQ(lines, expectedLines);
}

// Relies on a separate caller program: exit status 0 and empty output show that control came back
// from the calls and nothing was printed.
TEST(ScopemarkProgramTest, callsToBothGlobalsReturnAtOnce)
{
    const sorvane::test::ProgramRun run = runSample(samplesDir + QStringLiteral("/scopemark_caller"));
    EXPECT_EQ(run.outcome, sorvane::ChildProcess::Outcome::exit(0));
    EXPECT_EQ(run.standardOutput, QByteArray());
}

} // namespace

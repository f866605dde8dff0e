// The shared object exports `tagsieve` and nothing else: its dynamic
// symbol table is read straight from the ELF file (32- or 64-bit).
#include <gtest/gtest.h>

#include <elf.h>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Walks the section headers to the dynamic symbol table and collects the names it defines. The ELF
// types are parameters because field widths and order differ between 32 and 64 bits. Records are
// copied out with memcpy, as their place in the buffer need not be aligned.
template <typename Ehdr, typename Shdr, typename Sym>
std::set<std::string> definedDynamicSymbols(const std::vector<char>& f)
{
    std::set<std::string> names;
    Ehdr eh;
    std::memcpy(&eh, f.data(), sizeof eh);
    for (unsigned i = 0; i < eh.e_shnum; i++) {
        Shdr sh;
        std::memcpy(&sh, f.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
        if (sh.sh_type != SHT_DYNSYM)
            continue;
        Shdr strtab;
        // In a symbol table section, sh_link is the index of the section that holds its names.
        std::memcpy(&strtab, f.data() + eh.e_shoff + sh.sh_link * eh.e_shentsize, sizeof strtab);
        for (size_t off = sh.sh_offset; off + sizeof(Sym) <= sh.sh_offset + sh.sh_size; off += sizeof(Sym)) {
            Sym s;
            std::memcpy(&s, f.data() + off, sizeof s);
            unsigned bind = s.st_info >> 4;
            // Undefined symbols are imports, and local ones cannot be linked against; neither
            // counts as exported. The binding is the upper half of st_info.
            if (s.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK))
                continue;
            names.insert(f.data() + strtab.sh_offset + s.st_name);
        }
    }
    return names;
}


TEST(SieveExports, OnlyTheModuleEntryIsExported)
{
    std::ifstream in(TS_MODULE_PATH, std::ios::binary);
    ASSERT_TRUE(in) << TS_MODULE_PATH;
    std::vector<char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The identification bytes must be there before the magic number and the class are read from
    // them.
    ASSERT_GT(f.size(), (size_t)EI_NIDENT);
    ASSERT_EQ(std::memcmp(f.data(), ELFMAG, SELFMAG), 0);
    std::set<std::string> names = f[EI_CLASS] == ELFCLASS64
        ? definedDynamicSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(f)
        : definedDynamicSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(f);
    EXPECT_EQ(names, std::set<std::string>{ "tagsieve" });
}

}  // namespace

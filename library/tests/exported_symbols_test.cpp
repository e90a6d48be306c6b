// Each build of the library exports exactly its qbl functions and nothing else, read from the dynamic
// symbol table of the shared library file.
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The names of the defined, globally visible symbols in the file's dynamic symbol table.
std::vector<std::string> exportedSymbols(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    auto section = [&](size_t index) {
        Elf64_Shdr s{};
        size_t at = header.e_shoff + index * header.e_shentsize;
        if (at + sizeof s <= image.size()) std::memcpy(&s, image.data() + at, sizeof s);
        return s;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM) continue;
        Elf64_Shdr strings = section(symbols.sh_link);
        for (size_t at = symbols.sh_offset; at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + at, sizeof symbol);
            const int binding = ELF64_ST_BIND(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            if (strings.sh_offset + symbol.st_name >= image.size()) continue;
            names.push_back(image.data() + strings.sh_offset + symbol.st_name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

const std::vector<std::string> kSelfTextureExports = {
    "qblCreateTexture",       "qblGetQuorbel",    "qblRemoveTexture", "qblRender",       "qblLoadFromFile",
    "qblLoadFromMemory",      "qblSendMouseMove", "qblSendMouseDown", "qblSendMouseUp",  "qblSendMessage",
    "qblForwardWindowEvents", "qblGetAppWindow",  "qblSetVariable",   "qblCallFunction", "qblSetCallBack",
};

TEST(ExportedSymbols, TheClassicBuildExportsItsEighteenFunctionsOnly) {
    std::vector<std::string> expected = kSelfTextureExports;
    expected.insert(expected.end(), {"qblCreate", "qblPlay", "qblStop"});
    ASSERT_EQ(expected.size(), 18u);
    EXPECT_EQ(exportedSymbols(QBL_CLASSIC_LIBRARY), sorted(expected)) << QBL_CLASSIC_LIBRARY;
}

TEST(ExportedSymbols, TheSelfTextureBuildExportsItsFifteenFunctionsOnly) {
    ASSERT_EQ(kSelfTextureExports.size(), 15u);
    EXPECT_EQ(exportedSymbols(QBL_SELF_TEXTURE_LIBRARY), sorted(kSelfTextureExports))
        << QBL_SELF_TEXTURE_LIBRARY;
}

}  // namespace

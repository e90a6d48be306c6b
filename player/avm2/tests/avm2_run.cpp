// Plays an ActionScript 3 movie's scripts without a display list: every DoABC tag of the frames
// it reaches, then the document class (SymbolClass id 0), printing the trace log on stdout.
//   avm2_run MOVIE.swf [--frames N]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "avm2/vm.h"
#include "budget/memory_budget.h"
#include "swf/movie.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: avm2_run MOVIE.swf [--frames N]\n");
        return 2;
    }
    int frames = 1;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--frames") frames = std::stoi(argv[i + 1]);
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    budget::MemoryBudget budget;
    budget::MemoryBudget::Scope scope(&budget);
    std::string error;
    auto movie = swf::loadMovie(bytes.data(), bytes.size(), &error);
    if (!movie) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    avm2::Limits limits;
    if (movie->maxRecursionDepth.value_or(0)) limits.recursionLimit = *movie->maxRecursionDepth;
    if (movie->scriptTimeoutSeconds.value_or(0)) limits.timeoutSeconds = *movie->scriptTimeoutSeconds;
    avm2::Vm vm([](const std::string& line) { std::cout << line << '\n'; }, limits);
    // The corpus harness's clock: 2001-02-03 04:05:06 local time in UTC+05:45.
    vm.nowUtcMs = [] { return 981'152'406'000.0; };
    vm.localOffsetMinutes = [](double) { return 5 * 60 + 45.0; };
    std::string documentClass;
    for (int f = 0; f < frames && f < static_cast<int>(movie->timeline.frames.size()); ++f) {
        for (const swf::ControlTag& tag : movie->timeline.frames[f].tags) {
            if (const auto* abc = std::get_if<swf::DoABC>(&tag))
                vm.loadAbc(abc->abc.data(), abc->abc.size(), abc->lazy);
            if (const auto* sc = std::get_if<swf::SymbolClass>(&tag))
                for (const auto& [id, name] : sc->symbols)
                    if (id == 0) documentClass = name;
        }
        if (f == 0 && !documentClass.empty()) vm.constructDocumentClass(documentClass);
        vm.endFrame();
    }
    return 0;
}

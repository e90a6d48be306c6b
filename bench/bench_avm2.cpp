// The ActionScript 3 interpreter on two loops of a movie built from bench/avm2/Main.hx: a typed
// loop (int arithmetic on locals) and a dynamic-property loop. The movie times each loop with
// Date; the same movie can be given to another player for a figure side by side:
//   bench_avm2 [MOVIE.swf] [--oracle PROGRAM]   (PROGRAM is run as PROGRAM MOVIE --trace - --until-trace done)
// Prints "avm2_loop kind=typed ops_per_s=N" (and oracle_ops_per_s=M) for each loop.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "avm2/vm.h"
#include "budget/memory_budget.h"
#include "swf/movie.h"

namespace {

// "typed 3000000 612 ..." -> kind -> iterations per second.
void parseLine(const std::string& line, std::map<std::string, double>& out) {
    std::istringstream in(line);
    std::string kind;
    double n = 0, ms = 0;
    if (in >> kind >> n >> ms && n > 0) out[kind] = n / (ms > 0 ? ms : 1) * 1000;
}

std::map<std::string, double> runOurs(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::map<std::string, double> rates;
    budget::MemoryBudget budget;
    budget::MemoryBudget::Scope scope(&budget);
    std::string error;
    auto movie = swf::loadMovie(bytes.data(), bytes.size(), &error);
    if (!movie) {
        std::fprintf(stderr, "bench_avm2: %s: %s\n", path.c_str(), error.c_str());
        return rates;
    }
    avm2::Vm vm([&](const std::string& line) { parseLine(line, rates); });
    vm.nowUtcMs = [] {
        using namespace std::chrono;
        return static_cast<double>(
            duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    };
    std::string documentClass;
    for (const swf::ControlTag& tag : movie->timeline.frames.at(0).tags) {
        if (const auto* abc = std::get_if<swf::DoABC>(&tag))
            vm.loadAbc(abc->abc.data(), abc->abc.size(), abc->lazy);
        if (const auto* sc = std::get_if<swf::SymbolClass>(&tag))
            for (const auto& [id, name] : sc->symbols)
                if (id == 0) documentClass = name;
    }
    if (!documentClass.empty()) vm.constructDocumentClass(documentClass);
    return rates;
}

std::map<std::string, double> runOracle(const std::string& program, const std::string& path) {
    std::map<std::string, double> rates;
    std::string cmd = "'" + program + "' '" + path + "' --trace - --until-trace done 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return rates;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) parseLine(buf, rates);
    pclose(p);
    return rates;
}

}  // namespace

int main(int argc, char** argv) {
    std::string movie = QBL_BENCH_AVM2_MOVIE, oracle;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--oracle" && i + 1 < argc)
            oracle = argv[++i];
        else
            movie = a;
    }
    auto ours = runOurs(movie);
    auto theirs = oracle.empty() ? std::map<std::string, double>() : runOracle(oracle, movie);
    for (const char* kind : {"typed", "dynamic"}) {
        std::printf("avm2_loop kind=%s ops_per_s=%.0f", kind, ours.count(kind) ? ours[kind] : 0.0);
        if (!oracle.empty()) std::printf(" oracle_ops_per_s=%.0f", theirs.count(kind) ? theirs[kind] : 0.0);
        std::printf("\n");
    }
    return ours.size() == 2 ? 0 : 1;
}

// swfbuild: compiles a movie source into an SWF file.
#include "swfbuild/movie_source.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

int usage() {
    std::cerr << "usage: swfbuild [--compress] [--probe-buttons] SOURCE.movie OUT.swf\n"
                 "  --compress       write a zlib-compressed (CWS) file\n"
                 "  --probe-buttons  also run every button's release actions when it is placed\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    swfbuild::CompileOptions options;
    const char* in = nullptr;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--compress"))
            options.compress = true;
        else if (!std::strcmp(argv[i], "--probe-buttons"))
            options.probeButtons = true;
        else if (argv[i][0] == '-' || (in && out))
            return usage();
        else if (!in)
            in = argv[i];
        else
            out = argv[i];
    }
    if (!in || !out) return usage();

    std::ifstream src(in, std::ios::binary);
    if (!src) {
        std::cerr << "swfbuild: cannot read " << in << "\n";
        return 1;
    }
    std::stringstream text;
    text << src.rdbuf();
    swfbuild::Bytes swf;
    try {
        swf = swfbuild::compileMovie(text.str(), options);
    } catch (const std::exception& e) {
        std::cerr << in << ": " << e.what() << "\n";
        return 1;
    }
    // Write beside the target and rename, so a failed write never leaves half a movie.
    const std::string tmp = std::string(out) + ".part";
    {
        std::ofstream dst(tmp, std::ios::binary | std::ios::trunc);
        dst.write(reinterpret_cast<const char*>(swf.data()), static_cast<std::streamsize>(swf.size()));
        if (!dst) {
            std::cerr << "swfbuild: cannot write " << tmp << "\n";
            std::remove(tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), out) != 0) {
        std::cerr << "swfbuild: cannot write " << out << "\n";
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}

// `swfrender --info`: the header of a movie and how many tags of each kind it holds.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace swfrender {

// Prints the header and the tag counts (sprites' inner tags included). False with *error when
// the file is not a movie.
bool printMovieInfo(const std::vector<uint8_t>& file, std::ostream& out, std::string* error);

}  // namespace swfrender

// `swfrender --info`: the header of a movie, its ActionScript version and whether this player runs it,
// what its first frame makes callable, its exports, fonts, sounds and bitmaps, what the player leaves
// undone, and how many tags of each kind it holds.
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

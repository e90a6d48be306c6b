// A readable assembler for AVM1 (ActionScript 1/2 bytecode).
//
// One instruction per line, named as the action is (push, getVariable, callMethod ...);
// "//" starts a comment; "name:" is a label for jump/if within the same function body.
//   push "menu", 2, 1.5, true, null, undefined, r:1, c:0
//   defineFunction2 name (r1:x, y) [regs N] [preloadThis suppressArguments ...]
//     ...body...
//   end
//   defineFunction name (x, y) ... end
// The result has no ActionEndFlag: DoAction and button actions append their own.
#pragma once

#include "swfbuild/bytes.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace swfbuild {

struct SourceLine {
    int number;  // 1-based line in the file it came from
    std::string text;
};

// An error in a source file, with the line it was found on.
class SourceError : public std::runtime_error {
  public:
    SourceError(int line, const std::string& message)
        : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}
    int line() const { return line_; }

  private:
    int line_;
};

// Throws SourceError for an unknown instruction, a bad operand, an undefined or duplicate
// label, a branch beyond 32 KiB, or an unbalanced "end".
Bytes assembleActions(const std::vector<SourceLine>& lines);
// The same for a text of lines (numbered from 1).
Bytes assembleText(const std::string& source);

// Splits a line into tokens: "quoted strings" (with \" \\ \n \t escapes, kept with their
// quotes so callers can tell them from names), and words separated by blanks, commas or
// parentheses. A "//" outside quotes ends the line.
std::vector<std::string> tokenize(const std::string& line, int lineNumber);
// The text of a quoted token; throws SourceError when the token is not quoted.
std::string unquote(const std::string& token, int lineNumber);

}  // namespace swfbuild

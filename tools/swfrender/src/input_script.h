// Scripted input of a test case (input.json): a list of mouse and keyboard events separated by
// "Wait" events, turned into the window messages a container forwards to the control.
// Positions are stage pixels.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace swfrender {

struct WindowMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// One batch per iteration: batch i is sent after iteration i + 1 ran.
using InputBatches = std::vector<std::vector<WindowMessage>>;

// Parses the JSON text. Events the control has no message for (clipboard, focus, IME) are
// skipped. False with *error on malformed JSON or an event without its fields.
bool parseInputScript(const std::string& json, InputBatches& out, std::string* error);

}  // namespace swfrender

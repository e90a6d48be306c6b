// The log of what passes between the movie and its host, in the lines the independent player prints,
// so that the two can be compared line by line:
//   [call] NAME(ARG, ...)     an ExternalInterface.call of the movie, arguments as JSON
//   [fscommand] CMD [ARGS]    an fscommand (or getURL "FSCommand:")
//   [getURL] URL TARGET [METHOD VARS]   any other getURL (this player fetches nothing)
//   [return] JSON             the movie's answer to a --call (null: no such callback)
// and the answers the host gives the movie's calls (--answer NAME=VALUE, in order, the last repeats).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "external_host.h"

namespace swfrender {

// A value as JavaScript's JSON.stringify writes it (undefined and non-finite numbers as their names).
std::string jsonText(const WireValue& v);

class CallLog {
  public:
    using Print = std::function<void(const std::string& line)>;
    explicit CallLog(Print print) : print_(std::move(print)) {}

    // NAME=VALUE; false when there is no '='.
    bool addAnswer(const std::string& nameEqualsValue);
    // The reply element to one FlashCall request, logged.
    std::string answer(const std::string& request);
    void fsCommand(const std::string& command, const std::string& args);
    // A line of the trace sink: the control's navigation log is folded into one [getURL] line, any
    // other line is printed as it is.
    void traceLine(const std::string& line);
    // Ends a pending navigation entry (before any line of one's own, and at the end).
    void flush();
    // [return] of a callback's reply (ok false: the movie has no such callback).
    void returned(bool ok, const std::string& replyXml);

  private:
    void print(const std::string& line);

    Print print_;
    std::map<std::string, std::vector<std::string>> answers_;
    std::map<std::string, size_t> answered_;
    std::vector<std::string> navigation_;  // URL, target, method, vars of the entry being read
    bool inNavigation_ = false;
};

}  // namespace swfrender

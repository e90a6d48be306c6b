// What the player core asks of whoever embeds it (the control, a tool, a test). Every service is
// optional: a null pointer means the null service (trace lines dropped, fscommand ignored, no
// ExternalInterface host, no scripts for a kind of movie without a machine), so the core runs
// headless anywhere. The embedder owns the services and
// keeps them alive while the Player uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/script_machine.h"

namespace core {

// Receives the movie's trace() output and the player's messages of its trace log, one line each,
// without the newline; and, apart from that log, what the player does not support in the movie.
class TraceSink {
  public:
    virtual ~TraceSink() = default;
    virtual void trace(const std::string& line) = 0;
    // A feature of the movie this player leaves undone, naming the tag, class, method or feature;
    // each text once a movie. Not part of the trace log (the desktop player does not print it).
    virtual void unsupported(const std::string& /*what*/) {}
};

// Calls from the movie out to its host. Texts are UTF-8.
class HostCalls {
  public:
    virtual ~HostCalls() = default;
    // fscommand(command, args) and getURL("FSCommand:command", args).
    virtual void fsCommand(const std::string& command, const std::string& args) = 0;
    // ExternalInterface.call: the invoke request XML in; the answer XML the host gave back, or
    // nothing when the host did not answer.
    virtual std::optional<std::string> externalCall(const std::string& request) = 0;
    // ExternalInterface.available.
    virtual bool externalInterfaceAvailable() const = 0;
    // The movie made a function callable by the host (ExternalInterface.addCallback).
    virtual void callbackAdded(const std::string& /*name*/) {}
    // getURL and loadVariables to anything but "FSCommand:": this player fetches nothing, the
    // host may note the request. `method` is "" (none), "GET" or "POST".
    virtual void navigate(const std::string& /*url*/, const std::string& /*target*/,
                          const std::string& /*method*/,
                          const std::vector<std::pair<std::string, std::string>>& /*vars*/) {}
};

// Time as the movie sees it (getTimer, intervals, Date).
class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since the movie was loaded.
    virtual double movieMs() const = 0;
    // Wall clock in milliseconds since 1970 UTC, and the local zone's offset from UTC then.
    virtual double nowUtcMs() const = 0;
    virtual double localOffsetMinutes(double utcMs) const = 0;
};

// Reads what a movie asks for beyond the local file system (http, https ...; loader.h). True with
// the bytes, at most maxBytes of them; false when the URL cannot be served.
class Fetcher {
  public:
    virtual ~Fetcher() = default;
    virtual bool fetch(const std::string& url, std::vector<uint8_t>& bytes, size_t maxBytes) = 0;
};

struct Services {
    TraceSink* trace = nullptr;
    HostCalls* host = nullptr;
    Clock* clock = nullptr;      // null: time stands still at 1970-01-01 UTC
    Fetcher* fetcher = nullptr;  // null: only local files load
    // The script machines movies run on (script_machine.h); by default those the player has.
    Machines machines = standardMachines();
};

}  // namespace core

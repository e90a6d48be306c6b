// The one way a movie reads other files (LoadVars, XML, loadVariables, loadMovie, images). A URL
// is resolved against the location of the movie that asks; file: URLs and plain paths are read
// from the local file system (regular files only, no larger than what the movie's memory budget
// has left); any other URL goes to the host's Fetcher (services.h), and without one it fails.
// A failed request says why in the trace log, as the desktop player does ("Error opening URL").
//
// Answers never arrive inside the script that asked: requests wait until serve(), which the
// player calls after each frame's scripts ran. The Player owns its Loader; a request's callback
// must not outlive what it captures, so whoever queues one cancels it (or clear()s all) before
// those go.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace core {

class Player;

struct LoadResult {
    std::string url;  // as resolved
    bool ok = false;
    std::vector<uint8_t> bytes;
};

class Loader {
  public:
    explicit Loader(Player& player) : player_(player) {}
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // %XX escapes decoded; with plusIsSpace '+' is a space too (form encoding).
    static std::string decodePercent(const std::string& s, bool plusIsSpace);
    // A location as a URL: an absolute path is a file: URL ("/a b/c.swf" is "file:///a b/c.swf",
    // "%" escaped); anything else stays as it is.
    static std::string asUrl(const std::string& location);
    // `url` made absolute against `base` (a movie's own URL or path): a URL with a scheme stays
    // as it is, an absolute path keeps base's scheme and host, anything else replaces the last
    // part of base's path. Without a base a relative URL stays relative.
    static std::string resolve(const std::string& base, const std::string& url);
    // The file a file: URL or a plain path names (percent escapes decoded, query and fragment
    // dropped); empty for a URL of any other scheme.
    static std::string localPath(const std::string& url);

    using Done = std::function<void(const LoadResult&)>;
    // Queues a read of `url` (already resolved); 0 is never an id.
    uint64_t request(const std::string& url, Done done);
    void cancel(uint64_t id);
    // Answers the requests queued so far (those their callbacks queue wait for the next call).
    void serve();
    void clear() { queue_.clear(); }
    bool idle() const { return queue_.empty(); }

  private:
    struct Request {
        uint64_t id;
        std::string url;
        Done done;
    };
    LoadResult read(const std::string& url) const;

    Player& player_;
    std::vector<Request> queue_;
    uint64_t nextId_ = 1;
};

}  // namespace core

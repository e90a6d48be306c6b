#include "core/loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "core/player.h"

namespace core {

namespace {

// "scheme:" of RFC 3986 (two letters at least, so that "C:" stays a drive); npos when none.
size_t schemeEnd(const std::string& url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return std::string::npos;
    for (size_t i = 1; i < url.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (c == ':') return i >= 2 ? i : std::string::npos;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') break;
    }
    return std::string::npos;
}

bool isAbsolutePath(const std::string& url) {
    return (!url.empty() && (url[0] == '/' || url[0] == '\\')) ||
           (url.size() >= 2 && std::isalpha(static_cast<unsigned char>(url[0])) && url[1] == ':');
}

struct FileDescriptor {
    explicit FileDescriptor(int f) : fd(f) {}
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd;
};

}  // namespace

std::string Loader::decodePercent(const std::string& s, bool plusIsSpace) {
    std::string out;
    out.reserve(s.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        if (plusIsSpace && s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string Loader::asUrl(const std::string& location) {
    if (schemeEnd(location) != std::string::npos || !isAbsolutePath(location)) return location;
    std::string path = location;
    for (char& c : path)
        if (c == '\\') c = '/';
    std::string url = path[0] == '/' ? "file://" : "file:///";
    for (char c : path) url += c == '%' ? std::string("%25") : std::string(1, c);
    return url;
}

std::string Loader::resolve(const std::string& base, const std::string& url) {
    if (schemeEnd(url) != std::string::npos) return url;
    const std::string from = asUrl(base);
    const size_t scheme = schemeEnd(from);
    if (scheme == std::string::npos) return isAbsolutePath(url) ? asUrl(url) : url;  // no base to go by
    if (isAbsolutePath(url)) {
        if (url.size() >= 2 && url[1] == ':') return asUrl(url);  // a drive
        // The same scheme and host.
        size_t hostEnd = from.compare(scheme + 1, 2, "//") == 0 ? from.find('/', scheme + 3) : scheme + 1;
        return from.substr(0, hostEnd == std::string::npos ? from.size() : hostEnd) + url;
    }
    std::string dir = from.substr(0, from.find_first_of("?#"));
    return dir.substr(0, dir.find_last_of('/') + 1) + url;
}

std::string Loader::localPath(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    const size_t scheme = schemeEnd(path);
    if (scheme == std::string::npos) return path;
    std::string name = path.substr(0, scheme);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "file") return std::string();
    path = path.substr(scheme + 1);
    if (path.compare(0, 2, "//") == 0) {  // file://host/path: only this machine's files
        size_t slash = path.find('/', 2);
        std::string host = path.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (!host.empty() && host != "localhost") return std::string();
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    return decodePercent(path, false);
}

uint64_t Loader::request(const std::string& url, Done done) {
    uint64_t id = nextId_++;
    queue_.push_back({id, url, std::move(done)});
    return id;
}

void Loader::cancel(uint64_t id) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->id == id) {
            queue_.erase(it);
            return;
        }
    }
}

void Loader::serve() {
    // One at a time from the front: a callback may cancel or queue others.
    size_t count = queue_.size();
    for (size_t i = 0; i < count && !queue_.empty(); ++i) {
        Request r = std::move(queue_.front());
        queue_.erase(queue_.begin());
        LoadResult result = read(r.url);
        if (!result.ok) player_.trace("Error opening URL '" + r.url + "'");
        r.done(result);
    }
}

LoadResult Loader::read(const std::string& url) const {
    LoadResult result;
    result.url = url;
    const budget::MemoryBudget& budget = player_.memoryBudget();
    const size_t room = budget.limit() > budget.used() ? budget.limit() - budget.used() : 0;
    const std::string path = localPath(url);
    if (path.empty()) {
        Fetcher* fetcher = player_.services().fetcher;
        if (fetcher && fetcher->fetch(url, result.bytes, room) && result.bytes.size() <= room)
            result.ok = true;
        if (!result.ok) result.bytes.clear();
        return result;
    }
    // O_NONBLOCK: a FIFO or a device must not hold the player; only regular files are read.
    FileDescriptor in(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info = {};
    if (in.fd < 0 || fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode)) return result;
    if (static_cast<uint64_t>(info.st_size) > room) {
        player_.trace("The file '" + path + "' is larger than the movie's memory budget allows");
        return result;
    }
    result.bytes.resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < result.bytes.size()) {
        ssize_t n = ::read(in.fd, result.bytes.data() + got, result.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    result.bytes.resize(got);
    result.ok = got == static_cast<size_t>(info.st_size);
    if (!result.ok) result.bytes.clear();
    return result;
}

}  // namespace core

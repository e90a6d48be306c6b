#include "messages.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <new>

namespace h3d {
namespace {

struct Message {
    std::string text;
    int level;
    float time;
};

struct Queue {
    std::deque<Message> messages;
    int maxLevel = 4;
    int maxCount = 512;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

Queue& queue() {
    static Queue q;
    return q;
}

}  // namespace

void postMessage(Level level, const char* format, ...) noexcept {
    Queue& q = queue();
    if (static_cast<int>(level) > q.maxLevel) return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A full queue loses its oldest message, so a flood never grows memory.
    while (!q.messages.empty() && static_cast<int>(q.messages.size()) >= q.maxCount) q.messages.pop_front();
    try {
        q.messages.push_back({buffer, static_cast<int>(level), engineTime()});
    } catch (const std::bad_alloc&) {
        // Out of memory: the message is lost, the caller goes on.
    }
}

bool popMessage(std::string& text, int& level, float& time) {
    Queue& q = queue();
    if (q.messages.empty()) return false;
    text = std::move(q.messages.front().text);
    level = q.messages.front().level;
    time = q.messages.front().time;
    q.messages.pop_front();
    return true;
}

int maxLogLevel() { return queue().maxLevel; }
void setMaxLogLevel(int level) { queue().maxLevel = level; }
int maxNumMessages() { return queue().maxCount; }
void setMaxNumMessages(int count) { queue().maxCount = count; }

float engineTime() {
    using namespace std::chrono;
    return duration<float>(steady_clock::now() - queue().start).count();
}

}  // namespace h3d

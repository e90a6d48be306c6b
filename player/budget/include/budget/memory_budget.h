// The memory one movie may hold. Every room that grows with what a movie does (script strings,
// objects and properties, display objects, text, decoded bitmaps and images, loaded movies)
// charges the budget of the player it works for and gives the bytes back when it frees them.
//
// A player owns its MemoryBudget and outlives everything charged to it. While it runs (load,
// tick, draw, host calls) it makes its budget the thread's current one with a Scope, so code
// deep inside a room (a string's constructor, a decoder) charges the right player without
// carrying a pointer. Outside any Scope, current() is null and nothing is charged.
//
// Two ways to charge:
//   - tryCharge(n): for things that can be refused (a bitmap, a text): false when the bytes do
//     not fit; nothing is charged then and the caller refuses the thing.
//   - charge(n): for things that cannot be refused where they are made (a script string): on
//     overflow it marks the budget exceeded and throws Exceeded, which the script machine
//     catches at its outermost run and turns into "scripts stopped".
// Once exceeded, the budget stays exceeded: the player stops the movie's scripts and keeps its
// last picture, and says so once in the trace log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

namespace budget {

class MemoryBudget {
  public:
    // 256 MiB: a game menu holds a few full-screen bitmaps (16 MiB each at 2048 x 2048) and
    // scripts of a few MiB; four times that is still far from hurting the application.
    static constexpr size_t kDefaultLimit = size_t{256} << 20;
    // The environment variable an application sets (in MiB) to change the default for every
    // player it creates afterwards.
    static constexpr const char* kLimitVariable = "QUORBEL_MOVIE_MEMORY_MB";
    // The default, or what kLimitVariable says when it holds a whole number of MiB from 1 on.
    static size_t configuredLimit();

    struct Exceeded : std::exception {
        const char* what() const noexcept override { return "the movie's memory budget is spent"; }
    };

    explicit MemoryBudget(size_t limitBytes = configuredLimit()) : limit_(limitBytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    bool tryCharge(size_t bytes);
    void charge(size_t bytes);  // throws Exceeded when the bytes do not fit
    void release(size_t bytes);

    size_t used() const { return used_; }
    size_t peak() const { return peak_; }
    size_t limit() const { return limit_; }
    // Set by the first charge that did not fit, by tryCharge and charge alike.
    bool exceeded() const { return exceeded_; }
    // A player that loads another movie gives it a clean record (what the old one held is freed
    // by then, or still charged).
    void clearExceeded() { exceeded_ = false; }

    // The budget of the player running on this thread, or null.
    static MemoryBudget* current();

    // Makes `b` current for its lifetime and restores the previous one after (players nest when
    // one host's call runs inside another's).
    class Scope {
      public:
        explicit Scope(MemoryBudget* b);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        MemoryBudget* previous_;
    };

  private:
    size_t limit_;
    size_t used_ = 0;
    size_t peak_ = 0;
    bool exceeded_ = false;
};

// Charges the current budget, if any, for bytes held until this object dies or is reset.
// For members of objects whose size changes now and then (a text, a pixel buffer).
class Charge {
  public:
    Charge() = default;
    ~Charge() { reset(); }
    Charge(Charge&& o) noexcept : budget_(o.budget_), bytes_(o.bytes_) {
        o.budget_ = nullptr;
        o.bytes_ = 0;
    }
    Charge& operator=(Charge&& o) noexcept;
    Charge(const Charge&) = delete;
    Charge& operator=(const Charge&) = delete;

    // Changes the charge to `bytes`; false (keeping the old charge) when the growth does not fit.
    bool tryResize(size_t bytes);
    // The same for what can go without (a cache): a growth that does not fit is refused without
    // marking the budget exceeded.
    bool tryResizeIfRoom(size_t bytes);
    void reset();
    size_t bytes() const { return bytes_; }

  private:
    MemoryBudget* budget_ = nullptr;
    size_t bytes_ = 0;
};

}  // namespace budget

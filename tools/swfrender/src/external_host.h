// The ExternalInterface host that the conformance movies expect (--test-host): it answers the
// movie's calls and, after the first frame, calls the movie's callbacks, writing what it sees to
// the trace output. Values it prints appear in the reference logs' form: String("x"), Number(1.0),
// Bool(true), Null, Undefined, List([...]), Object({"key": value}) with keys sorted.
//
// The movie calls "ping" (answered "Pong!"), "trace" (its arguments are printed, answered
// "Traced!") and "reentry" (the host calls the movie's callWith("trace", "successful reentry!")
// while the movie waits, and answers with that result); any other name gets null.
#pragma once

#include <ShockwaveFlashObjects.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace swfrender {

// A value of the invoke wire format as the host holds it.
struct WireValue {
    enum class Kind { Undefined, Null, Bool, Number, String, List, Object } kind = Kind::Undefined;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<WireValue> list;
    std::map<std::string, WireValue> object;
};

// Reads one value element ("<string>a</string>", "<array>...</array>" ...); false if malformed.
bool parseWireValue(const std::string& xml, WireValue& out);
std::string wireXml(const WireValue& v);

// The finite n with the fewest significant digits that read back as n, in printf's %e form
// ("1.5e-07"); `digits` and `exponent` say what it holds. Number printers build on it.
std::string shortestScientific(double n, int& digits, int& exponent);
// The invoke request that calls the movie's callback name with args.
std::string invokeRequest(const std::string& name, const std::vector<WireValue>& args);
// The function name and arguments of an invoke request; false if it is not one.
bool parseInvoke(const std::string& request, std::string& name, std::vector<WireValue>& args);
std::string debugText(const WireValue& v);

class TestHost {
  public:
    using Log = std::function<void(const std::string& line)>;
    TestHost(ShockwaveFlashObjects::IShockwaveFlash* flash, Log log) : flash_(flash), log_(std::move(log)) {}

    // The reply element to one FlashCall request.
    std::string answer(const std::string& request);
    // Calls parrot("Hello World!") and callWith("trace", {...}) and prints their results.
    void callMovie();

  private:
    // Calls a callback of the movie through CallFunction; undefined if the movie has none.
    WireValue call(const std::string& name, const std::vector<WireValue>& args);

    ShockwaveFlashObjects::IShockwaveFlash* flash_;
    Log log_;
};

}  // namespace swfrender

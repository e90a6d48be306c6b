// The seam between the core and a script machine: which machine a movie gets, the bindings the
// core asks it for, and the order of the calls of a frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/player.h"
#include "core/script_machine.h"
#include "swfbuild/swf.h"

namespace {

// Writes 'free' when it is destroyed, which makes the moment a binding is released visible in the
// log. The log is held by reference, so it has to outlive the machine that owns the bindings.
struct Binding : core::ScriptBinding {
    explicit Binding(std::vector<std::string>& log) : log(log) {}
    ~Binding() override { log.push_back("free"); }
    std::vector<std::string>& log;
};

// Records what the core asks; owns the bindings it hands out.
class RecordingMachine : public core::ScriptMachine {
  public:
    explicit RecordingMachine(std::vector<std::string>& log) : log_(log) {}

    // The core gets a plain pointer and the machine stays the owner. The bindings sit behind
    // unique_ptr, so the pointers handed out stay valid when the vector grows.
    core::ScriptBinding* onCreate(core::DisplayObject& o) override {
        log_.push_back("create " + std::to_string(o.characterId()));
        bindings_.push_back(std::make_unique<Binding>(log_));
        return bindings_.back().get();
    }
    // Logs 'destroy' first and then 'free' through the reset. The slot stays in the vector as
    // null, so the other entries keep their places.
    void onDestroy(core::DisplayObject& o, core::ScriptBinding* b) override {
        log_.push_back("destroy " + std::to_string(o.characterId()));
        for (auto& owned : bindings_)
            if (owned.get() == b) owned.reset();
    }
    void beginFrame() override { log_.push_back("begin"); }
    void endFrame(double frameMs) override { log_.push_back("end " + std::to_string(int(frameMs))); }
    void frameDone() override { log_.push_back("done"); }
    void runCode(core::DisplayObject& target, const core::ActionCode& code) override {
        log_.push_back("code " + std::to_string(target.characterId()) + " " + std::to_string(code->size()));
    }
    void runEvent(core::DisplayObject& target, uint32_t event, const char*, int) override {
        if (event == core::kEventInitialize)
            log_.push_back("initialize " + std::to_string(target.characterId()));
    }
    void construct(core::DisplayObject& target) override {
        log_.push_back("construct " + std::to_string(target.characterId()));
    }
    bool hasMethod(core::DisplayObject&, const char*) override { return false; }
    bool enabled(core::DisplayObject&) override { return true; }
    void broadcast(const char*, const char*) override {}
    bool setVariable(const std::string& path, const std::string& value) override {
        log_.push_back("set " + path + "=" + value);
        return true;
    }
    bool callFunction(const std::string&, std::string&) override { return false; }
    void stopForMemory() override {}

  private:
    std::vector<std::string>& log_;
    std::vector<std::unique_ptr<Binding>> bindings_;
};

// Two frames at 10 fps; frame 1 places sprite 1 and has a DoAction of three bytes.
swfbuild::Bytes movie(bool actionScript3) {
    swfbuild::ByteWriter attributes;
    // This flag is the one difference between the two movies, and it decides which kind of machine
    // the player asks for.
    attributes.u32(actionScript3 ? 0x08 : 0);
    swfbuild::ByteWriter sprite;
    sprite.u16(1);
    sprite.u16(1);
    sprite.bytes(swfbuild::tagBytes(swfbuild::tag::ShowFrame, {}));
    sprite.bytes(swfbuild::tagBytes(swfbuild::tag::End, {}));
    swfbuild::ByteWriter place;
    place.u8(0x02);  // has character
    place.u16(1);    // depth
    place.u16(1);    // character
    swfbuild::ByteWriter tags;
    // The order counts: FileAttributes leads, the sprite is defined before it is placed, and what
    // stands before the first ShowFrame belongs to frame 1.
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::FileAttributes, attributes.bytes()));
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::DefineSprite, sprite.bytes()));
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::PlaceObject2, place.bytes()));
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::DoAction, {0x07, 0x06, 0x00}));  // stop, play, end
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::ShowFrame, {}));
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::ShowFrame, {}));
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::End, {}));
    swfbuild::MovieHeader header;
    header.frame = {0, 2000, 0, 2000};
    header.frameRate = 10;
    header.frameCount = 2;
    return swfbuild::swfFile(header, tags.bytes(), false);
}

// A movie whose machine is not offered gets none, even when the other kind is there: an AS3 movie
// with only avm1 loads without a machine or a root binding.
TEST(ScriptMachine, EachKindOfMovieGetsTheMachineOfItsKindOrNone) {
    struct Case {
        bool actionScript3, haveAvm1, haveAvm2;
        const char* expected;  // the factory used, "" for none
    } cases[] = {{false, true, true, "avm1"},
                 {true, true, true, "avm2"},
                 {true, true, false, ""},
                 {false, false, true, ""}};
    for (const Case& c : cases) {
        std::vector<std::string> made, log;
        core::Services services;
        // Empties both factories, so a machine the row leaves out really is absent.
        services.machines = {};
        auto factory = [&](const char* name) {
            // `name` is captured by value because it is a parameter of the outer lambda and gone
            // by the time the player calls this one.
            return [&made, &log, name](core::Player&,
                                       const swf::Movie&) -> std::unique_ptr<core::ScriptMachine> {
                made.push_back(name);
                return std::make_unique<RecordingMachine>(log);
            };
        };
        if (c.haveAvm1) services.machines.avm1 = factory("avm1");
        if (c.haveAvm2) services.machines.avm2 = factory("avm2");
        core::Player player(services);
        swfbuild::Bytes bytes = movie(c.actionScript3);
        std::string error;
        ASSERT_TRUE(player.load(bytes.data(), bytes.size(), &error)) << error;
        const std::string row = std::string(c.actionScript3 ? "AS3" : "AS1/2") + " with" +
                                (c.haveAvm1 ? " avm1" : "") + (c.haveAvm2 ? " avm2" : "");
        EXPECT_EQ(made, *c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{})
            << row;
        EXPECT_EQ(player.machine() != nullptr, *c.expected != 0) << row;
        EXPECT_EQ(player.root()->binding() != nullptr, *c.expected != 0) << row;
        player.tick();  // without a machine the timeline still plays
        // Frames count from 0 here: loading has played the first, and one tick moves on to the
        // second.
        EXPECT_EQ(player.root()->currentFrame(), 1) << row;
    }
}

TEST(ScriptMachine, TheCoreCallsTheMachineInTheOrderOfTheFramePhases) {
    std::vector<std::string> log;
    core::Services services;
    services.machines.avm1 = [&log](core::Player&, const swf::Movie&) {
        return std::make_unique<RecordingMachine>(log);
    };
    swfbuild::Bytes bytes = movie(false);
    std::string error;
    {
        // The inner scope ends the player while the log is still alive, so its teardown can be
        // checked too.
        core::Player player(services);
        // Set before load(), since the variable reaches the machine during it, after the root's
        // binding is made and before the first frame begins. The log shows it decoded: 'b%20c' has
        // become 'b c'.
        player.setFlashVars("a=b%20c");
        ASSERT_TRUE(player.load(bytes.data(), bytes.size(), &error)) << error;
        // Every object gets a binding when it is made; the sprite's is its own.
        ASSERT_NE(player.root()->childAt(1), nullptr);
        EXPECT_NE(player.root()->childAt(1)->binding(), player.root()->binding());
        // load() alone runs the whole first frame. The root is character 0 and the sprite 1; the
        // sprite is created, initialized and constructed before the frame's three-byte action
        // block runs on the root, and 1000 / 10 fps gives the 100 ms.
        EXPECT_EQ(log, (std::vector<std::string>{"create 0", "set a=b c", "begin", "create 1", "initialize 1",
                                                 "construct 1", "code 0 3", "end 100", "done"}));
        // From here on only teardown is logged: one 'free' each for root and sprite, and no
        // 'destroy', because the machine is gone before the display objects are.
        log.clear();
    }
    // The machine goes before the display objects, taking their bindings with it.
    EXPECT_EQ(log, (std::vector<std::string>{"free", "free"}));
}

}  // namespace

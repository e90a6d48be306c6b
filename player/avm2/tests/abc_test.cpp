// The ABC reader refuses every malformed block with a line saying what and where.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avm2/abc.h"

namespace {

// The smallest valid block: version 46.16, empty pools, one method with a body, one script.
std::vector<uint8_t> minimalAbc() {
    return {16, 0, 46, 0,                 // minor, major
            0,  0, 0,  0, 0, 0, 0,        // int, uint, double, string, namespace, ns set, multiname
            1,  0, 0,  0, 0,              // 1 method: no params, return *, no name, no flags
            0,                            // metadata
            0,                            // classes
            1,  0, 0,                     // 1 script: init = method 0, no traits
            1,  0, 1,  1, 0, 1, 1, 0x47,  // 1 body: method 0, stack 1, locals 1, scopes 0..1, returnvoid
            0,  0};                       // no exceptions, no traits
}

TEST(Avm2Abc, ReadsMinimalBlock) {
    auto bytes = minimalAbc();
    std::string error;
    auto abc = avm2::parseAbc(bytes.data(), bytes.size(), &error);
    ASSERT_TRUE(abc) << error;
    EXPECT_EQ(abc->scripts.size(), 1u);
    EXPECT_EQ(abc->methods[0].body, 0);
    EXPECT_EQ(abc->bodies[0].code, std::vector<uint8_t>{0x47});
}

TEST(Avm2Abc, RefusesMalformedBlocks) {
    struct Row {
        const char* what;
        size_t at;
        uint8_t value;
        const char* message;
    } rows[] = {
        {"major version", 2, 47, "version"},
        {"script's init method", 19, 5, "script 0: method index 5"},
        {"body's method", 22, 3, "method body 0: method index 3"},
        {"code length past the end", 27, 90, "exceeds the data"},
        {"huge method count", 11, 0x7f, "exceeds the data"},
    };
    for (const Row& r : rows) {
        auto bytes = minimalAbc();
        bytes[r.at] = r.value;
        std::string error;
        EXPECT_FALSE(avm2::parseAbc(bytes.data(), bytes.size(), &error)) << r.what;
        EXPECT_NE(error.find(r.message), std::string::npos) << r.what << ": " << error;
    }
    // Every truncation fails cleanly.
    auto bytes = minimalAbc();
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::string error;
        EXPECT_FALSE(avm2::parseAbc(bytes.data(), n, &error)) << n;
    }
}

}  // namespace

// An ABC file (the byte code of a DoABC tag) as plain data, every index checked against its pool
// when read: what parseAbc returns can be walked without further bounds checks (method bodies'
// code is checked by the verifier before it runs).
//
//   std::string error;
//   std::unique_ptr<avm2::AbcFile> abc = avm2::parseAbc(bytes, size, &error);
//
// The caller keeps its bytes; the AbcFile copies what it needs and is owned by whoever asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace avm2 {

// Namespace kinds as the file writes them.
enum NsKindCode : uint8_t {
    kNsPrivate = 0x05,
    kNsNamespace = 0x08,
    kNsPackage = 0x16,
    kNsPackageInternal = 0x17,
    kNsProtected = 0x18,
    kNsExplicit = 0x19,
    kNsStaticProtected = 0x1a,
};

// Multiname kinds as the file writes them.
enum MnKindCode : uint8_t {
    kMnQName = 0x07,
    kMnQNameA = 0x0d,
    kMnRTQName = 0x0f,
    kMnRTQNameA = 0x10,
    kMnRTQNameL = 0x11,
    kMnRTQNameLA = 0x12,
    kMnMultiname = 0x09,
    kMnMultinameA = 0x0e,
    kMnMultinameL = 0x1b,
    kMnMultinameLA = 0x1c,
    kMnTypeName = 0x1d,
};

struct AbcNamespace {
    uint8_t kind = 0;
    uint32_t name = 0;  // string index, 0 = any
};

struct AbcMultiname {
    uint8_t kind = 0;
    uint32_t ns = 0;                   // namespace index (QName, RTQName has none)
    uint32_t name = 0;                 // string index, 0 = any name (QName, RTQName, Multiname)
    uint32_t nsSet = 0;                // namespace set index (Multiname, MultinameL)
    uint32_t typeBase = 0;             // TypeName: the generic's multiname
    std::vector<uint32_t> typeParams;  // TypeName: parameter multinames
    bool attribute() const {
        return kind == kMnQNameA || kind == kMnRTQNameA || kind == kMnRTQNameLA || kind == kMnMultinameA ||
               kind == kMnMultinameLA;
    }
    bool runtimeNs() const {
        return kind == kMnRTQName || kind == kMnRTQNameA || kind == kMnRTQNameL || kind == kMnRTQNameLA;
    }
    bool runtimeName() const {
        return kind == kMnRTQNameL || kind == kMnRTQNameLA || kind == kMnMultinameL || kind == kMnMultinameLA;
    }
};

// Constant kinds of default values and slot values.
enum ConstKind : uint8_t {
    kCUndefined = 0x00,
    kCUtf8 = 0x01,
    kCInt = 0x03,
    kCUInt = 0x04,
    kCPrivateNs = 0x05,
    kCDouble = 0x06,
    kCNamespace = 0x08,
    kCFalse = 0x0a,
    kCTrue = 0x0b,
    kCNull = 0x0c,
    kCPackageNs = 0x16,
    kCPackageInternalNs = 0x17,
    kCProtectedNs = 0x18,
    kCExplicitNs = 0x19,
    kCStaticProtectedNs = 0x1a,
};

struct AbcConst {
    uint8_t kind = kCUndefined;
    uint32_t index = 0;
};

enum MethodFlags : uint8_t {
    kNeedArguments = 0x01,
    kNeedActivation = 0x02,
    kNeedRest = 0x04,
    kHasOptional = 0x08,
    kIgnoreRest = 0x10,
    kNative = 0x20,
    kSetDxns = 0x40,
    kHasParamNames = 0x80,
};

struct AbcMethod {
    uint32_t returnType = 0;           // multiname, 0 = any
    std::vector<uint32_t> paramTypes;  // multinames, 0 = any
    uint32_t name = 0;                 // string
    uint8_t flags = 0;
    std::vector<AbcConst> optionals;  // defaults of the last parameters
    int body = -1;                    // index into bodies, -1 without one
};

enum TraitKind : uint8_t {
    kTraitSlot = 0,
    kTraitMethod = 1,
    kTraitGetter = 2,
    kTraitSetter = 3,
    kTraitClass = 4,
    kTraitFunction = 5,
    kTraitConst = 6,
};

enum TraitAttr : uint8_t { kAttrFinal = 0x1, kAttrOverride = 0x2, kAttrMetadata = 0x4 };

struct AbcTrait {
    uint32_t name = 0;  // a QName multiname
    uint8_t kind = 0;
    uint8_t attrs = 0;
    uint32_t slotId = 0;    // slot, const, class, function; disp id for methods
    uint32_t typeName = 0;  // slot, const: multiname, 0 = any
    AbcConst value;         // slot, const
    uint32_t index = 0;     // class index, method index
    std::vector<uint32_t> metadata;
};

enum InstanceFlags : uint8_t {
    kClassSealed = 0x01,
    kClassFinal = 0x02,
    kClassInterface = 0x04,
    kClassProtectedNs = 0x08
};

struct AbcInstance {
    uint32_t name = 0;       // QName
    uint32_t superName = 0;  // multiname, 0 = none
    uint8_t flags = 0;
    uint32_t protectedNs = 0;
    std::vector<uint32_t> interfaces;  // multinames
    uint32_t iinit = 0;                // method
    std::vector<AbcTrait> traits;
};

struct AbcClass {
    uint32_t cinit = 0;
    std::vector<AbcTrait> traits;
};

struct AbcScript {
    uint32_t init = 0;
    std::vector<AbcTrait> traits;
};

struct AbcException {
    uint32_t from = 0, to = 0, target = 0;  // byte offsets into the code
    uint32_t type = 0;                      // multiname, 0 = any
    uint32_t varName = 0;                   // multiname, 0 = none
};

struct AbcBody {
    uint32_t method = 0;
    uint32_t maxStack = 0, localCount = 0, initScopeDepth = 0, maxScopeDepth = 0;
    std::vector<uint8_t> code;
    std::vector<AbcException> exceptions;
    std::vector<AbcTrait> traits;
};

struct AbcMetadata {
    uint32_t name = 0;
    std::vector<std::pair<uint32_t, uint32_t>> items;  // key, value strings (key 0 = none)
};

struct AbcFile {
    uint16_t minor = 0, major = 0;
    std::vector<int32_t> ints;                  // [0] unused
    std::vector<uint32_t> uints;                // [0] unused
    std::vector<double> doubles;                // [0] unused (NaN)
    std::vector<std::string> strings;           // UTF-8; [0] is the empty "any" string
    std::vector<AbcNamespace> namespaces;       // [0] = any
    std::vector<std::vector<uint32_t>> nsSets;  // [0] unused
    std::vector<AbcMultiname> multinames;       // [0] = any
    std::vector<AbcMethod> methods;
    std::vector<AbcMetadata> metadata;
    std::vector<AbcInstance> instances;
    std::vector<AbcClass> classes;
    std::vector<AbcScript> scripts;
    std::vector<AbcBody> bodies;
};

// Reads a whole ABC block. Returns null and sets *error to one line naming what is wrong and where
// ("multiname 12: namespace index 40 out of range") on any malformed input.
std::unique_ptr<AbcFile> parseAbc(const uint8_t* data, size_t size, std::string* error);

}  // namespace avm2

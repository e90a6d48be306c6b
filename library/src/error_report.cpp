#include "error_report.h"

#include <cstdio>

#include "build_policy.h"

namespace qbl {

void reportError(HRESULT result, int site) {
    char text[1024];
    std::snprintf(text, sizeof text, "ERROR: %x line:%d\n", static_cast<unsigned>(result), site);
    MessageBoxA(nullptr, text, "Quorbel ERROR", MB_OK);
}

namespace {

// The call each site makes (both builds' numbers: a number used twice would not compile).
const char* siteCall(int site) {
    switch (site) {
    case site::kCoInitialize: return "CoInitialize";
    case site::kOleCreate: return "creating the movie player (OleCreate)";
    case site::kOleSetContainedObject: return "OleSetContainedObject";
    case site::kFindConnectionPoint: return "FindConnectionPoint";
    case site::kAdvise: return "Advise";
    case site::kPutWMode: return "put_WMode";
    case site::kPutFlashVars: return "put_FlashVars";
    case site::kSetClientSite: return "SetClientSite";
    case site::kSetObjectRects: return "SetObjectRects";
    case site::kDoVerb: return "DoVerb";
    case site::kSetReturnValue: return "SetReturnValue (the answer to the movie's call)";
    case site::kDraw: return "drawing the movie (Draw)";
    case site::kSendMessage: return "qblSendMessage (OnWindowMessage)";
    case site::kSendMouseMove: return "qblSendMouseMove (OnWindowMessage)";
    case site::kSendMouseUp: return "qblSendMouseUp (OnWindowMessage)";
    case site::kCreateStream: return "qblLoadFromMemory (CreateStreamOnHGlobal)";
    case site::kLoadStream: return "qblLoadFromMemory (Load)";
    case site::kPutMovie: return "qblLoadFromFile (put_Movie)";
    case site::kSetVariable: return "qblSetVariable (SetVariable)";
    default: return "a call";
    }
}

const char* meaning(HRESULT result) {
    switch (static_cast<unsigned>(result)) {
    case 0x00000001u: return "S_FALSE: done already, or not all of it";
    case 0x80004001u: return "not implemented";
    case 0x80004002u: return "no such interface";
    case 0x80004003u: return "a null pointer";
    case 0x80004005u: return "unspecified failure";
    case 0x8000FFFFu: return "not now (unexpected)";
    case 0x80040154u: return "the movie player is not registered (no comservers.reg names it)";
    case 0x80070002u: return "the file was not found or could not be read";
    case 0x80070032u: return "not supported (e.g. not a regular file)";
    case 0x8007000Eu: return "out of memory, or larger than a movie may be";
    case 0x8007007Au: return "the current directory is too long";
    case 0x80070057u: return "an invalid argument";
    default: return "see the lines above from the player";
    }
}

}  // namespace

void tellFailure(HRESULT result, int site, int texture, const char* detail) {
    char text[2048];
    std::snprintf(text, sizeof text, "Quorbel: error: texture %d: %s failed with %x (%s)%s%s (line:%d)\n",
                  texture, siteCall(site), static_cast<unsigned>(result), meaning(result), detail ? ", " : "",
                  detail ? detail : "", site);
    OutputDebugStringA(text);
}

}  // namespace qbl

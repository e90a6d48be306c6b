// What differs between the two builds of the library: the classic build (libQuorbel: the application owns
// the texture and calls qblCreate) and the self-texture build (libQuorbelSelfTexture, compiled with
// QBL_SELF_TEXTURE: qblCreateTexture makes the host and its texture together). Both compile the same
// sources; the differences are decided here or by `if constexpr (kSelfTexture)` where they happen.
#pragma once

namespace qbl {

#ifdef QBL_SELF_TEXTURE
inline constexpr bool kSelfTexture = true;
#else
inline constexpr bool kSelfTexture = false;
#endif

constexpr int pickSite(int classic, int selfTexture) { return kSelfTexture ? selfTexture : classic; }

// Call-site numbers shown by the error report after "line:".
namespace site {
inline constexpr int kCoInitialize = 67;  // self-texture build only
inline constexpr int kOleCreate = pickSite(79, 68);
inline constexpr int kOleSetContainedObject = pickSite(80, 69);
inline constexpr int kFindConnectionPoint = pickSite(87, 77);
inline constexpr int kAdvise = pickSite(88, 78);
inline constexpr int kPutWMode = pickSite(91, 81);
inline constexpr int kPutFlashVars = pickSite(93, 83);
inline constexpr int kSetClientSite = 89;  // self-texture build only
inline constexpr int kSetObjectRects = pickSite(107, 90);
inline constexpr int kDoVerb = pickSite(108, 91);
inline constexpr int kSetReturnValue = pickSite(320, 302);
inline constexpr int kDraw = pickSite(463, 445);
inline constexpr int kSendMessage = pickSite(499, 471);
inline constexpr int kSendMouseMove = pickSite(508, 480);
inline constexpr int kSendMouseUp = pickSite(524, 494);
inline constexpr int kCreateStream = pickSite(540, 510);
inline constexpr int kLoadStream = pickSite(544, 514);
inline constexpr int kPutMovie = pickSite(555, 525);  // also a current directory that does not fit
inline constexpr int kSetVariable = pickSite(594, 565);
}  // namespace site

}  // namespace qbl

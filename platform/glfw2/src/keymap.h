// Key and message translation between GLFW 3, GLFW 2 and the Windows layer.
#pragma once

namespace glfw2 {

// The GLFW 2 code of a GLFW 3 key, or -1 when GLFW 2 does not report it (unknown keys and every
// code from 320 on).
int keyFromGlfw3(int k);

// The Windows virtual-key code of a GLFW 2 key, or 0 when it has none.
int virtualKeyFromKey(int k);

// lParam of a Windows mouse message: y in the high word, x in the low word, 16 bits each.
long mouseLParam(int x, int y);

}  // namespace glfw2

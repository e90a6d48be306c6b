// The engine's utility functions, built only on the public engine API (Horde3D.h): loading the
// declared resources from a content directory and drawing frame statistics as overlays.
#ifndef HORDE3D_UTILS_H
#define HORDE3D_UTILS_H

#include "Horde3D.h"

#ifdef __cplusplus
extern "C" {
#endif

// Loads every declared resource that is not loaded yet, and those they pull in, from the files
// contentDir/name (several directories separated by '|' are tried in order). A missing file
// becomes an error message and the resource is loaded with default content. Returns false when
// any file was missing.
bool h3dutLoadResourcesFromDisk(const char* contentDir);

// Shows the frame rate (mode 1) and also the draw statistics (mode 2) as overlays with the font
// material (a 16 x 16 grid of ASCII glyphs) over a panel of the panel material. Mode 0 shows
// nothing. The overlays are cleared with the frame's other overlays.
void h3dutShowFrameStats(H3DRes fontMaterialRes, H3DRes panelMaterialRes, int mode);

// Shows text at x, y (fractions of the screen, top left of the first glyph) with glyphs size
// high, in the colour r, g, b, with the font material on the given layer.
void h3dutShowText(const char* text, float x, float y, float size, float colR, float colG, float colB,
                   H3DRes fontMaterialRes, int layer);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif

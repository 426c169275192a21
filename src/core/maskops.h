// Whole-selection commands on a mask: inverting it, and growing or
// shrinking it by a distance. Growing and shrinking use the exact Euclidean
// distance (a pixel is within r of another when dx² + dy² <= r²), computed
// in two passes over the mask whatever r is, so 50 pixels cost what 1 does.
#ifndef VELMORA_MASKOPS_H
#define VELMORA_MASKOPS_H

#include "masque.h"

// The largest distance growMask and shrinkMask take; larger ones are
// clamped to it (it is far beyond any picture's diagonal the editor opens).
constexpr int kMaxMaskDistance = 65000;

// Unselected pixels become selected at `level` (1..255; 0 is taken as 1),
// selected ones unselected; a pixel selected partly keeps its level and
// takes the other part of its pixel.
void invertMask(MaskRef m, unsigned char level);

// Every unselected pixel within `radius` of a selected one is selected at
// `level` (0 taken as 1); selected pixels keep their levels. A radius of 0
// or less changes nothing. Returns false, leaving the mask as it was, when
// the work buffer (2 bytes per pixel) cannot be allocated.
bool growMask(MaskRef m, int radius, unsigned char level);

// Every selected pixel within `radius` of an unselected one is unselected;
// the others keep their levels. The picture's edges do not count as
// unselected: a selection reaching an edge stays against it. Same radius
// and memory rules as growMask.
bool shrinkMask(MaskRef m, int radius);

#endif

// Soft edges: how strongly an adjustment acts on each pixel of a selection.
//
// A selected pixel may be taken whole or only partly (the wand's smooth
// edges take the colours just beyond its tolerance partly). The mask element
// keeps the selection's level in `alpha` (what "See selection" shows; 0 is
// unselected) and in `grey` the part of the pixel left out, so every mask
// written whole (grey 0) selects its pixels at full strength.
//
// A soft edge of w pixels (0..kMaxSoftEdge) makes the selection fade from
// full strength inside to nothing outside over w pixels centred on its
// border: with d the signed distance from the pixel's centre to the border
// (half a pixel beyond the last selected centre; positive inside, the exact
// Euclidean distance to the nearest pixel of the other side less 0.5), the
// weight is 255 * smoothstep(clamp((d + w / 2) / w, 0, 1)), rounded, times
// the pixel's own part for a selected pixel. A soft edge of 0 (and 1, whose
// ramp falls between two pixels) keeps the selection's own weights. The
// picture's edges are no border: a selection reaching them stays whole
// against them.
#ifndef VELMORA_FEATHER_H
#define VELMORA_FEATHER_H

#include <cstddef>

#include "couleur.h"
#include "imagedata.h"

constexpr int kMaxSoftEdge = 100;

// The part of a mask element selected: 0 unselected, 255 whole.
inline unsigned selectionWeight(PixelBW p) { return p.alpha ? 255u - p.grey : 0u; }
// A mask element selected at `level` for `weight` (0..255) of its pixel;
// a weight or level of 0 is an unselected element.
inline PixelBW partlySelected(unsigned char level, unsigned weight) {
    if (weight == 0 || level == 0)
        return PixelBW{0, 0};
    return PixelBW{static_cast<unsigned char>(255u - (weight > 255u ? 255u : weight)), level};
}

// True when some selected element of the `count` holds only part of its
// pixel; false for a null mask.
bool anyPartlySelected(const PixelBW* mask, size_t count);

// The weights of a w x h selection with a soft edge of `softEdge` pixels
// (clamped to 0..kMaxSoftEdge): out[i].alpha is pixel i's weight, out[i].grey
// 0. `mask` and `out` must not overlap. Work and time grow with the
// selection's border, not with the picture: regions farther than the edge
// from any border are filled in blocks. False, `out` undefined, when its
// work buffer (one byte per pixel) cannot be had or an argument is null.
bool featherWeights(const PixelBW* mask, int w, int h, int softEdge, PixelBW* out);

// Each target weight raised to the selection's weight: target[i].alpha =
// max(target[i].alpha, weights[i].alpha), over `count` elements.
void raiseWeights(PixelBW* target, const PixelBW* weights, size_t count);

// True when some element of `after` selects less of its pixel than the
// same element of `before` (the weights can then only have fallen there).
bool weightsFell(const PixelBW* before, const PixelBW* after, size_t count);

// After the selection's weights fell from `before` to `after` (a take-away
// with a soft edge), each target pixel whose weight fell gives back what it
// lost: its target weight becomes at most its new selection weight, and its
// working pixel is the base pixel with `rule` at that weight (the base
// itself at 0). Pixels whose weight did not fall are left alone. All three
// masks and both pictures are width x height. True when a pixel changed.
bool giveBackWeights(const PixelBW* before, const PixelBW* after, PixelBW* target, const AdjustmentRule& rule,
                     const ImageData& base, ImageData& work);

// A soft edge changed from the one `before` was made with to the one
// `after` is made with, for the same selection: each target weight that
// came from the selection (equal to its `before` weight) takes the `after`
// weight; the others (pixels an earlier selection targeted more strongly)
// keep theirs or rise to it.
void resoftenTarget(const PixelBW* before, const PixelBW* after, PixelBW* target, size_t count);

#endif

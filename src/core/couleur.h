// The pixel arithmetic of the four colour adjustments, with no display.
//
// Every adjustment recomputes the selected pixels of the working image from
// the base image: pixel i is written when mask[i].alpha is not 0, and then
// only its red, green and blue bytes; unselected pixels and every alpha byte
// keep what the working image holds. Each new channel value is clamped to
// 0..255 and truncated toward zero. All arithmetic is in double.
//
// Common contract of the four adjust* functions: `base` and `work` must have
// the same width and height and `mask` one element per pixel; when a buffer
// is null or the sizes differ nothing is written. The work may be split over
// the machine's cores inside the call; the call returns when it is done.
#ifndef VELMORA_COULEUR_H
#define VELMORA_COULEUR_H

#include <cstddef>
#include <functional>
#include <utility>

#include "imagedata.h"

// Brightness, Intensity and Contrast, each -1..1. For each channel x:
// v = x * 2^(2 * intensity) + brightness * 128,
// new x = (v - 127.5) * 2^(2 * contrast) + 128.
struct LuminanceSettings {
    double brightness;
    double intensity;
    double contrast;
};

// Colour balance, each value -1..1, channels in the order red, green, blue.
// R' = R * 2^(2.5 * intensity[0]) + brightness[0] * 128 (and so on), then the
// three are scaled by mean(R, G, B) / mean(R', G', B') unless that mean is 0.
struct BalanceSettings {
    double brightness[3];
    double intensity[3];
};

// Hue and saturation correction, each -1..1: the pixel's hue (in sixths of
// the colour circle) moves by 2 * hue, wrapped into 0..6, and its saturation
// by saturation / 2, limited to 0..1. Grey and black pixels start from hue 0
// and saturation 0.
struct TeinteSettings {
    double hue;
    double saturation;
};

// Colouring with one hue: hue in degrees 0..359, saturation 0..100. Each
// pixel takes this hue and saturation and keeps its channel mean.
struct ColorationSettings {
    double hue;
    double saturation;
};

// Replacing one colour by another. A pixel's distance from the source
// colour, 0..100 and beyond, is 100 * sqrt(dh^2 + ds^2 + (dl / 2)^2) over
// the HSL hue, saturation and lightness (each 0..1, hue in turns of half a
// circle): dh is the shorter way round the circle between the two hues,
// times the smaller of the two saturations (a grey's hue means nothing), ds
// the saturation difference, dl the lightness difference, so shading
// counts for half as much as colour. Its weight is 1 up to half the range,
// 0 from the range on, and falls smoothly between (smoothstep); a range of
// 0 changes nothing. At full weight the pixel takes the target's hue and
// saturation, and its lightness moves by the target's lightness less the
// source's (limited to 0..1); a weight w takes it w of the way there, channel
// by channel, rounded to the nearest (so the source colour becomes the
// target exactly). Colours 0..255 in the order red, green, blue; range
// 0..100.
struct ReplaceColorSettings {
    double source[3];
    double target[3];
    double range;
};

// One adjustment with its settings, ready to run. The adjust* functions
// below walk the whole picture with it; the canvas's live preview runs it on
// the pixels it samples for the screen. Both run the same per-pixel code, so
// a preview shows exactly the bytes the full adjustment writes there.
class AdjustmentRule {
  public:
    // No adjustment: both apply functions write nothing.
    AdjustmentRule() = default;
    static AdjustmentRule luminance(const LuminanceSettings& s);
    static AdjustmentRule balance(const BalanceSettings& s);
    static AdjustmentRule teinte(const TeinteSettings& s);
    static AdjustmentRule coloration(const ColorationSettings& s);
    static AdjustmentRule replaceColor(const ReplaceColorSettings& s);
    // What replaceColor changes, as a picture: each pixel becomes the grey
    // 255 * its weight (rounded), white where it takes the target fully,
    // black where it keeps its colour.
    static AdjustmentRule replaceColorMask(const ReplaceColorSettings& s);

    explicit operator bool() const { return static_cast<bool>(row); }

    // n RGBA pixels side by side, with one mask element each: dst pixel k
    // takes the rule applied to src pixel k when mask[k].alpha is not 0
    // (its red, green and blue bytes only); other pixels are left alone.
    // src and dst may be the same buffer. Null pointers write nothing.
    void applyRow(const unsigned char* src, const PixelBW* mask, unsigned char* dst, size_t n) const;
    // The whole picture, under the common contract of the adjust* functions.
    void applyImage(const ImageData& base, const PixelBW* mask, ImageData& work) const;
    // Every pixel of the picture, as applyImage with a mask selecting all.
    void applyWhole(const ImageData& base, ImageData& work) const;

    // The same with a weight per pixel (`weights[k].alpha`, 0..255): a
    // pixel of weight 255 takes the rule exactly as above, one of weight 0
    // is left alone, and one between takes the accepted colour moved that
    // far toward the rule's: out = src + (rule(src) - src) * w / 255 per
    // channel, rounded to the nearest.
    void applyRowWeighted(const unsigned char* src, const PixelBW* weights, unsigned char* dst, size_t n) const;
    void applyWeighted(const ImageData& base, const PixelBW* weights, ImageData& work) const;

  private:
    using RowFn = std::function<void(const unsigned char*, const PixelBW*, unsigned char*, size_t)>;
    using ImageFn = std::function<void(const ImageData&, const PixelBW*, ImageData&)>;
    AdjustmentRule(RowFn r, ImageFn i, RowFn rw, ImageFn iw)
        : row(std::move(r)), image(std::move(i)), rowWeighted(std::move(rw)), imageWeighted(std::move(iw)) {}
    template <class Rule> static AdjustmentRule wrap(Rule rule);

    RowFn row;
    ImageFn image;
    RowFn rowWeighted;
    ImageFn imageWeighted;
};

// True when at least one of the `count` mask elements is selected (alpha
// not 0); false for a null mask.
bool anySelected(const PixelBW* mask, size_t count);

// What the editor's adjustments change: the pixels the mask selects or,
// when it selects none (or is null), every pixel. With nothing selected an
// adjustment is for the whole picture. Sizes as in the common contract.
void adjustSelectionOrWhole(const AdjustmentRule& rule, const ImageData& base, const PixelBW* mask,
                            ImageData& work);

void adjustLuminance(const ImageData& base, const PixelBW* mask, ImageData& work, const LuminanceSettings& s);
void adjustBalance(const ImageData& base, const PixelBW* mask, ImageData& work, const BalanceSettings& s);
void adjustTeinte(const ImageData& base, const PixelBW* mask, ImageData& work, const TeinteSettings& s);
void adjustColoration(const ImageData& base, const PixelBW* mask, ImageData& work,
                      const ColorationSettings& s);

// Balance and hue/saturation run several pixels at a time where the
// processor allows it (same bytes as one at a time). Tests turn that off to
// check the one-pixel code on machines that would never take it.
void useVectorKernels(bool enabled);

// The toolkit's HSV to RGB conversion, operation for operation: H in sixths
// of the colour circle, 0 <= H < 6; S 0..1; results 0..V. Below a saturation
// of 5e-6 the three results are V.
void hsvToRgb(double H, double S, double V, double& R, double& G, double& B);

// The colour of one hue (degrees), saturation (0..1) and lightness (0..1),
// each channel on the 0..255 scale with the mean 255 * lightness (before any
// clamping, so a channel may exceed 255).
void colorier(double& red, double& green, double& blue, double hue, double saturation, double lightness);

// Turns every pixel of `image` (no selection) into the grey (R + G + B) / 3,
// truncated; alpha is untouched. An image without pixels is left alone.
void transformerBW(ImageData& image);

#endif

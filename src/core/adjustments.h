// The adjustments the panels offer, one record each: its name, its
// parameters (label, range, step, rest value) and the rule it runs. The
// panels are built from these records and read through them, and the
// document's pending adjustment holds one record and its values. A new
// adjustment is one more record here with its rule in couleur.h.
#ifndef VELMORA_ADJUSTMENTS_H
#define VELMORA_ADJUSTMENTS_H

#include <cstddef>
#include <string>
#include <vector>

#include "couleur.h"

struct AdjustmentParam {
    const char* label; // as the panel shows it (may be empty)
    double minimum;
    double maximum;
    double step;
    double rest;
    // Kept when the panel goes back to rest (the colouring hue: the panel
    // remembers its colour); other parameters go back to `rest`.
    bool keptAtRest;
};

struct AdjustmentKind {
    const char* name;
    std::vector<AdjustmentParam> params;
    // True when the values at rest change no pixel. Coloring's rest
    // (saturation 0) turns its target grey, so it counts as pending from
    // its first movement on, whatever its values then are.
    bool restIsIdentity;
    // The rule for one set of values, one per parameter in order.
    AdjustmentRule (*rule)(const std::vector<double>& values);

    // The values at rest, keeping `current`'s kept parameters when given.
    std::vector<double> restValues(const std::vector<double>* current = nullptr) const;
    // True when `values` are the rest values for every parameter not kept.
    bool atRest(const std::vector<double>& values) const;
    // Each value clamped to its parameter's range; missing ones at rest.
    std::vector<double> clamped(std::vector<double> values) const;
};

// Every adjustment, in the order of the panel buttons.
const std::vector<AdjustmentKind>& adjustmentKinds();
// The record called `name`, or null.
const AdjustmentKind* findAdjustment(const std::string& name);

// The names of the four adjustments the design has.
extern const char* const kBrightnessContrast; // "Brightness/Contrast"
extern const char* const kColorBalance;       // "Color balance"
extern const char* const kHueSaturation;      // "Hue/Saturation"
extern const char* const kColoring;           // "Coloring"

#endif

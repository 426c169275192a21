/*
 * Builds the table of adjustment kinds once and answers questions about one kind's values. Each
 * kind pairs its parameters with a rule function that reads one value per parameter, in order.
 * restValues, atRest and clamped keep such vectors in that shape.
 */
#include "adjustments.h"

#include <algorithm>

const char* const kBrightnessContrast = "Brightness/Contrast";
const char* const kColorBalance = "Color balance";
const char* const kHueSaturation = "Hue/Saturation";
const char* const kColoring = "Coloring";

namespace {

// A parameter from -1 to 1 in steps of 0.01, resting at 0 and not kept.
constexpr AdjustmentParam unit(const char* label) { return {label, -1, 1, 0.01, 0, false}; }

// The rule builders index the vector directly, so it must hold one value per parameter; the output
// of clamped() always does.
AdjustmentRule luminanceRule(const std::vector<double>& v) {
    return AdjustmentRule::luminance({v[0], v[1], v[2]});
}
AdjustmentRule balanceRule(const std::vector<double>& v) {
    return AdjustmentRule::balance({{v[0], v[1], v[2]}, {v[3], v[4], v[5]}});
}
AdjustmentRule teinteRule(const std::vector<double>& v) {
    return AdjustmentRule::teinte({v[0], v[1]});
}
// Values: saturation, then hue (the panel's order, top to bottom).
AdjustmentRule colorationRule(const std::vector<double>& v) {
    return AdjustmentRule::coloration({v[1], v[0]});
}

} // namespace

// Built on the first call. findAdjustment hands out pointers into this vector, which is never
// changed afterwards.
const std::vector<AdjustmentKind>& adjustmentKinds() {
    static const std::vector<AdjustmentKind> kinds = {
        {kBrightnessContrast, {unit("Brightness"), unit("Intensity"), unit("Contrast")}, true, luminanceRule},
        {kColorBalance,
         {unit("Red brightness"), unit("Green brightness"), unit("Blue brightness"), unit("Red intensity"),
          unit("Green intensity"), unit("Blue intensity")},
         true,
         balanceRule},
        {kHueSaturation, {unit("Hue correction"), unit("Saturation")}, true, teinteRule},
        {kColoring, {{"Saturation", 0, 100, 1, 0, false}, {"Hue", 0, 359, 1, 0, true}}, false, colorationRule},
    };
    return kinds;
}

const AdjustmentKind* findAdjustment(const std::string& name) {
    for (const AdjustmentKind& kind : adjustmentKinds())
        if (name == kind.name)
            return &kind;
    return nullptr;
}

// Coloring with current {40, 200} gives {0, 200}: the kept hue survives and the saturation rests.
// Without current, or with a shorter one, the result is {0, 0}.
std::vector<double> AdjustmentKind::restValues(const std::vector<double>* current) const {
    std::vector<double> values;
    for (size_t i = 0; i < params.size(); ++i)
        values.push_back(params[i].keptAtRest && current && i < current->size() ? (*current)[i] : params[i].rest);
    return values;
}

// Kept parameters are ignored, and a missing value counts as moved. Coloring {0, 200} is at rest;
// Brightness/Contrast {0, 0.01, 0} is not.
bool AdjustmentKind::atRest(const std::vector<double>& values) const {
    for (size_t i = 0; i < params.size(); ++i)
        if (!params[i].keptAtRest && (i >= values.size() || values[i] != params[i].rest))
            return false;
    return true;
}

std::vector<double> AdjustmentKind::clamped(std::vector<double> values) const {
    // resize adds zeros, which equal every shown rest value. Coloring {150, -5} then clamps to
    // {100, 0}.
    values.resize(params.size());
    for (size_t i = 0; i < params.size(); ++i)
        values[i] = std::clamp(values[i], params[i].minimum, params[i].maximum);
    return values;
}

// The history's steps: how a region packs and unpacks (and refuses damaged
// runs), what the history window says of each kind of step, editing and
// removing a step under a crop against the same commands done again on a
// fresh document, and what a long history keeps in memory.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "document.h"
#include "history.h"

namespace {

using Pixels = std::vector<unsigned char>;
using Mask = std::vector<PixelBW>;

Pixels pixelsOf(const ImageData* d) { return Pixels(d->pixels, d->pixels + rgbaBytes(d->width, d->height)); }

Pixels gradient(int w, int h) {
    Pixels px(rgbaBytes(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<unsigned char>(40 + (x * 170) / w);
            p[1] = static_cast<unsigned char>(30 + (y * 190) / h);
            p[2] = static_cast<unsigned char>((x * 7 + y * 3) & 0xff);
            p[3] = 255;
        }
    return px;
}

void takeGradient(Document& doc, int w, int h) {
    const Pixels px = gradient(w, h);
    ImageData picture{w, h, new unsigned char[px.size()]};
    std::memcpy(picture.pixels, px.data(), px.size());
    ASSERT_TRUE(doc.takePicture(picture));
}

// A filled disc of `level`, as a wand click on a round object leaves it.
void selectDisc(Document& doc, int cx, int cy, int r, unsigned char level = 255) {
    ASSERT_TRUE(doc.beginSelectionEdit());
    const ImageData* work = doc.workingImage();
    for (int y = 0; y < work->height; ++y)
        for (int x = 0; x < work->width; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                doc.mask()[static_cast<size_t>(y) * work->width + x].alpha = level;
    doc.endSelectionEdit();
}

} // namespace

TEST(PackedMask, RoundTripsAndStaysSmall) {
    const int w = 300, h = 7;
    struct Case {
        const char* name;
        unsigned char (*alpha)(int x, int y);
        size_t maxBytes;
    };
    const Case cases[] = {
        {"empty", [](int, int) -> unsigned char { return 0; }, 12},
        {"everything", [](int, int) -> unsigned char { return 255; }, 12},
        {"last pixel", [](int x, int y) -> unsigned char { return x == 299 && y == 6 ? 1 : 0; }, 15},
        {"a box", [](int x, int y) -> unsigned char { return x >= 20 && x < 200 && y > 1 ? 255 : 0; }, 60},
        // Soft edges: every level kept, not only selected or not.
        {"weights", [](int x, int) -> unsigned char { return static_cast<unsigned char>(x & 0xff); }, 300 * 7 * 3},
        {"stripes", [](int x, int) -> unsigned char { return x % 2 ? 200 : 0; }, 300 * 7 * 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mask mask(static_cast<size_t>(w) * h);
        size_t selected = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                PixelBW& e = mask[static_cast<size_t>(y) * w + x];
                e.alpha = c.alpha(x, y);
                e.grey = static_cast<unsigned char>(x == 3 && y == 0 ? 9 : 0); // the grey byte is kept too
                selected += e.alpha != 0;
            }
        const PackedMask packed = packMask(mask.data(), w, h);
        EXPECT_LE(packed.runs.size(), c.maxBytes);
        EXPECT_EQ(packed.selected, selected);
        Mask back(mask.size(), PixelBW{7, 7});
        ASSERT_TRUE(unpackMask(packed, back.data()));
        EXPECT_EQ(0, std::memcmp(back.data(), mask.data(), mask.size() * sizeof(PixelBW)));
    }
}

// Runs that stop short, overflow the mask or end inside a count are refused
// without writing past the mask.
TEST(PackedMask, DamagedRunsAreRefused) {
    Mask mask(10, PixelBW{0, 255});
    const PackedMask good = packMask(mask.data(), 5, 2);
    ASSERT_EQ(good.runs, (std::vector<unsigned char>{9, 0, 255}));
    const std::vector<std::vector<unsigned char>> damaged = {
        {8, 0, 255},            // one element short
        {10, 0, 255},           // one too many
        {4, 0, 255, 4, 0, 255, 0, 0, 1}, // a run after the end
        {9, 0},                 // the element cut off
        {0x89},                 // a count that does not end
        {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 0, 0}, // a huge count
    };
    for (const auto& runs : damaged) {
        PackedMask p = good;
        p.runs = runs;
        Mask out(10);
        EXPECT_FALSE(unpackMask(p, out.data()));
    }
}

TEST(HistoryStep, WhatTheHistoryWindowSays) {
    HistoryStep hue;
    hue.type = StepType::Adjustment;
    hue.kind = findAdjustment(kHueSaturation);
    hue.values = {-0.5, 0.1};
    hue.region.selected = 1234;
    HistoryStep whole = hue;
    whole.kind = findAdjustment(kColoring);
    whole.values = {40, 210};
    whole.whole = true;
    HistoryStep replace = hue;
    replace.kind = findAdjustment(kReplaceColor);
    replace.values = {50, 200, 30, 30, 30, 90, 255};
    HistoryStep selection, emptied, turn, crop, resize;
    selection.maskAfter.selected = 3;
    turn.type = StepType::Turn;
    turn.turn = Turn::CounterClockwise;
    crop.type = StepType::Crop;
    crop.x = 4;
    crop.y = 5;
    crop.width = 60;
    crop.height = 40;
    resize.type = StepType::Resize;
    resize.width = 3000;
    resize.height = 2000;
    const struct {
        const HistoryStep* step;
        const char* text;
    } cases[] = {
        {&hue, "Hue/Saturation: hue correction \xe2\x88\x92" "50, saturation +10 \xe2\x80\x94 region of 1234 pixels"},
        {&whole, "Coloring: saturation 40, hue 210 \xe2\x80\x94 whole picture"},
        {&replace, "Replace color: range 50, #C81E1E to #1E5AFF \xe2\x80\x94 region of 1234 pixels"},
        {&selection, "Selection"},
        {&emptied, "Selection emptied"},
        {&turn, "Rotate 90\xc2\xb0 counter-clockwise"},
        {&crop, "Crop to 60 \xc3\x97 40 at 4, 5"},
        {&resize, "Resize to 3000 \xc3\x97 2000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeStep(*c.step), c.text);
}

// Editing the first of three adjustments, with a crop between them, gives
// the picture the same commands give on a fresh document with the new
// settings, byte for byte (the crop done again too); removing it gives the
// picture of never having done it.
TEST(HistoryRevision, EditAndRemoveUnderACropEqualDoingItAgain) {
    const int w = 64, h = 48;
    auto commands = [&](Document& doc, double firstHue, bool withFirst) {
        takeGradient(doc, w, h);
        selectDisc(doc, 20, 20, 12);
        if (withFirst)
            doc.adjust(TeinteSettings{firstHue, 0.2});
        doc.accept();
        selectDisc(doc, 30, 24, 20);
        doc.cropToSelection();
        doc.clearMask();
        doc.adjust(ColorationSettings{0.3, 0.6}); // the whole picture: nothing selected
        doc.accept();
        selectDisc(doc, 10, 10, 6, 128);
        doc.adjust(LuminanceSettings{-0.2, 0.1, 0.3});
        doc.accept();
    };
    Document doc;
    commands(doc, 0.4, true);
    const Pixels before = pixelsOf(doc.baseImage());
    ASSERT_EQ(doc.history().size(), 8u);
    ASSERT_EQ(doc.history().step(1).type, StepType::Adjustment);
    ASSERT_EQ(doc.history().step(3).type, StepType::Crop);

    ASSERT_TRUE(doc.beginStepEdit(1));
    EXPECT_EQ(doc.workingImage()->width, w); // the picture before the crop
    EXPECT_TRUE(doc.setAdjustmentValue(0, -0.7));
    ASSERT_TRUE(doc.accept());
    Document again;
    commands(again, -0.7, true);
    EXPECT_EQ(pixelsOf(doc.baseImage()), pixelsOf(again.baseImage()));
    EXPECT_EQ(doc.baseImage()->width, again.baseImage()->width);
    EXPECT_EQ(doc.history().size(), 8u);

    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(pixelsOf(doc.baseImage()), before);
    ASSERT_TRUE(doc.removeStep(1));
    Document never;
    commands(never, 0, false);
    EXPECT_EQ(pixelsOf(doc.baseImage()), pixelsOf(never.baseImage()));
    EXPECT_EQ(doc.history().size(), 7u);
    // Only adjustment steps are edited or removed.
    EXPECT_FALSE(doc.removeStep(2)); // the crop, now third
    EXPECT_FALSE(doc.beginStepEdit(0));
    EXPECT_FALSE(doc.removeStep(99));
    EXPECT_EQ(pixelsOf(doc.baseImage()), pixelsOf(never.baseImage()));
}

// Fifty steps (twenty-five wand-like regions, each selected then adjusted
// and accepted) keep their regions and settings, not pixels: a few
// kilobytes a step, against 4.8 MB for the picture. The pictures kept stay
// within the budget, and Undo still reaches the opened picture.
TEST(HistoryMemory, FiftyStepsStaySmall) {
    const int w = 1200, h = 1000;
    Document doc;
    takeGradient(doc, w, h);
    doc.setHistoryLimit(4 * rgbaBytes(w, h));
    const Pixels opened = pixelsOf(doc.baseImage());
    for (int i = 0; i < 25; ++i) {
        selectDisc(doc, 150 + (i % 5) * 220, 150 + (i / 5) * 180, 90 + i);
        doc.adjust(TeinteSettings{0.03 * (i % 7), 0.05});
        doc.accept();
    }
    const History& hist = doc.history();
    ASSERT_EQ(hist.size(), 50u);
    size_t stepBytes = 0;
    for (size_t i = 0; i < hist.size(); ++i)
        stepBytes += hist.step(i).bytes();
    // A disc crosses about 200 rows: two runs a row in each of the step's
    // masks, a few bytes each.
    EXPECT_LT(stepBytes / hist.size(), 4096u);
    EXPECT_LE(doc.historyBytes(), doc.historyLimit());
    EXPECT_LE(hist.checkpointCount(), 4u);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(doc.undo()) << i;
    EXPECT_EQ(pixelsOf(doc.baseImage()), opened);
}

// Random short histories (adjustments of every kind on a box at full or half
// weight, or on the whole picture), one adjustment step edited to random
// values or removed: the picture is the one a fresh document gets from the
// same commands with the new values, or without that step, byte for byte.
namespace {

struct Planned {
    size_t kind;
    std::vector<double> values;
    bool whole;
    int x0, y0, x1, y1;
    unsigned char level;
    bool adjust = true; // false: selected and accepted, no adjustment
};

rc::Gen<std::vector<double>> genValues(const AdjustmentKind& k) {
    return rc::gen::map(rc::gen::container<std::vector<int>>(k.params.size(), rc::gen::inRange(0, 11)),
                        [&k](const std::vector<int>& tenths) {
                            std::vector<double> v;
                            for (size_t i = 0; i < tenths.size(); ++i) {
                                const AdjustmentParam& p = k.params[i];
                                v.push_back(p.minimum + (p.maximum - p.minimum) * tenths[i] / 10.0);
                            }
                            return k.clamped(v);
                        });
}

// Does the planned steps on a fresh document; `adjustmentAt[i]` is the
// history index of step i's adjustment, or -1 when it recorded none.
void doPlanned(Document& doc, const Pixels& px, int w, int h, const std::vector<Planned>& plan,
               std::vector<long>* adjustmentAt) {
    ImageData picture{w, h, new unsigned char[px.size()]};
    std::memcpy(picture.pixels, px.data(), px.size());
    RC_ASSERT(doc.takePicture(picture));
    for (const Planned& p : plan) {
        if (!p.whole) {
            RC_ASSERT(doc.beginSelectionEdit());
            for (int y = p.y0; y <= p.y1; ++y)
                for (int x = p.x0; x <= p.x1; ++x)
                    doc.mask()[static_cast<size_t>(y) * w + x].alpha = p.level;
            doc.endSelectionEdit();
        }
        const size_t before = doc.history().size();
        const AdjustmentKind* kind = &adjustmentKinds()[p.kind];
        if (p.adjust) {
            if (doc.adjustment() != kind)
                doc.showAdjustment(kind);
            doc.setAdjustmentValues(p.values);
        }
        doc.accept();
        const History& hist = doc.history();
        const bool added = hist.size() > before && hist.step(hist.size() - 1).type == StepType::Adjustment;
        adjustmentAt->push_back(added ? static_cast<long>(hist.size() - 1) : -1);
    }
}

} // namespace

RC_GTEST_PROP(HistoryRevision, RandomEditsAndRemovalsEqualDoingItAgain, ()) {
    const int w = *rc::gen::inRange(3, 10), h = *rc::gen::inRange(3, 10);
    Pixels px = gradient(w, h);
    const int count = *rc::gen::inRange(1, 5);
    std::vector<Planned> plan;
    for (int i = 0; i < count; ++i) {
        Planned p;
        p.kind = static_cast<size_t>(*rc::gen::inRange(0, static_cast<int>(adjustmentKinds().size())));
        p.values = *genValues(adjustmentKinds()[p.kind]);
        p.whole = *rc::gen::arbitrary<bool>();
        p.x0 = *rc::gen::inRange(0, w);
        p.x1 = *rc::gen::inRange(p.x0, w);
        p.y0 = *rc::gen::inRange(0, h);
        p.y1 = *rc::gen::inRange(p.y0, h);
        p.level = *rc::gen::element<unsigned char>(255, 128);
        plan.push_back(p);
    }
    Document doc;
    std::vector<long> at;
    doPlanned(doc, px, w, h, plan, &at);
    std::vector<size_t> adjusted;
    for (size_t i = 0; i < at.size(); ++i)
        if (at[i] >= 0)
            adjusted.push_back(i);
    RC_PRE(!adjusted.empty());
    const size_t which = adjusted[static_cast<size_t>(*rc::gen::inRange(0, static_cast<int>(adjusted.size())))];
    const bool remove = *rc::gen::arbitrary<bool>();
    // An adjustment that changed no pixel when it was accepted is no step:
    // an earlier step changed later does not bring it in.
    std::vector<Planned> again = plan;
    for (size_t i = 0; i < at.size(); ++i)
        again[i].adjust = at[i] >= 0;
    if (remove) {
        RC_ASSERT(doc.removeStep(static_cast<size_t>(at[which])));
        again.erase(again.begin() + static_cast<std::ptrdiff_t>(which));
    } else {
        const std::vector<double> v = *genValues(adjustmentKinds()[plan[which].kind]);
        RC_ASSERT(doc.beginStepEdit(static_cast<size_t>(at[which])));
        doc.setAdjustmentValues(v);
        RC_ASSERT(doc.accept());
        again[which].values = v;
    }
    Document fresh;
    std::vector<long> unused;
    doPlanned(fresh, px, w, h, again, &unused);
    RC_ASSERT(pixelsOf(doc.baseImage()) == pixelsOf(fresh.baseImage()));
    // And Undo brings the first picture back.
    Document first;
    doPlanned(first, px, w, h, plan, &unused);
    RC_ASSERT(doc.undo());
    RC_ASSERT(pixelsOf(doc.baseImage()) == pixelsOf(first.baseImage()));
}

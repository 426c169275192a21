// Random sequences of the user's commands on the document, each checked
// against a plain reference model of the editing rules (the table in
// document.h): the accepted picture, the selection, the pending change and
// its target, the saved picture, and the history as the opened picture and
// a list of steps (an adjustment with its values and region, a selection
// change, a turn or crop), from which the model computes every picture
// again, with the undoable actions that added, replaced or took out steps.
// Half the pictures have transparent parts, whose alpha no command changes
// (a turn or crop moves it with its pixels).
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "adjustments.h"
#include "document.h"
#include "fichier.h"
#include "geometry.h"
#include "history.h"
#include "scratch_support.h"
#include "tools.h"

namespace {

using Pixels = std::vector<unsigned char>;
using Mask = std::vector<PixelBW>;

bool anyIn(const Mask& m) {
    return std::any_of(m.begin(), m.end(), [](PixelBW p) { return p.alpha != 0; });
}

bool sameMask(const Mask& a, const Mask& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].alpha != b[i].alpha || a[i].grey != b[i].grey)
            return false;
    return true;
}

size_t kindIndexOf(const AdjustmentKind* kind) {
    return static_cast<size_t>(kind - adjustmentKinds().data());
}

// A picture turned by hand, pixel by pixel: (x, y) of the w x h grid goes
// to (tx, ty) of the turned one.
template <class T> std::vector<T> turned(const std::vector<T>& in, size_t unit, int w, int h, Turn how, int& tw,
                                         int& th) {
    const bool quarter = how == Turn::Clockwise || how == Turn::CounterClockwise;
    tw = quarter ? h : w;
    th = quarter ? w : h;
    std::vector<T> out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int tx = x, ty = y;
            switch (how) {
            case Turn::Clockwise: tx = h - 1 - y; ty = x; break;
            case Turn::CounterClockwise: tx = y; ty = w - 1 - x; break;
            case Turn::HalfTurn: tx = w - 1 - x; ty = h - 1 - y; break;
            case Turn::FlipHorizontal: tx = w - 1 - x; break;
            case Turn::FlipVertical: ty = h - 1 - y; break;
            }
            for (size_t k = 0; k < unit; ++k)
                out[(static_cast<size_t>(ty) * tw + tx) * unit + k] = in[(static_cast<size_t>(y) * w + x) * unit + k];
        }
    return out;
}

template <class T> std::vector<T> cropped(const std::vector<T>& in, size_t unit, int w, int x, int y, int cw, int ch) {
    std::vector<T> out;
    for (int j = 0; j < ch; ++j)
        for (int i = 0; i < cw; ++i)
            for (size_t k = 0; k < unit; ++k)
                out.push_back(in[(static_cast<size_t>(y + j) * w + x + i) * unit + k]);
    return out;
}

// The reference model.
struct Model {
    int w = 0, h = 0;
    Pixels base, work;
    Mask sel;
    // The pending change: its kind, values per kind, whether it is active,
    // its target (whole, or the pixels of `target` with their levels), and
    // whether the selection changed since it was last applied.
    size_t shown = 0;
    std::vector<std::vector<double>> values;
    bool active = false;
    bool whole = false;
    Mask target;
    bool dirty = false;
    // The history: the opened picture and the steps since, each with the
    // selection before and after it.
    enum class Kind { Adjust, Select, Turn, Crop };
    struct Step {
        Kind type = Kind::Select;
        size_t kind = 0;
        std::vector<double> values;
        bool whole = false;
        Mask region;
        Turn how = Turn::Clockwise;
        int x = 0, y = 0, cw = 0, ch = 0;
        Mask before, after;
    };
    int originW = 0, originH = 0;
    Pixels origin;
    std::vector<Step> steps;
    // Undoable actions: a step added, one replaced, one taken out.
    struct Action {
        int type = 0; // 0 add, 1 replace, 2 take out
        size_t index = 0;
        Step before, after;
    };
    std::vector<Action> log;
    size_t position = 0;
    bool hasSaved = false;
    Pixels saved;
    int savedW = 0, savedH = 0;
    // The picture's alpha, as it came: the adjustments change colours only;
    // a turn or crop moves it with the pixels.
    Pixels alpha;

    size_t count() const { return static_cast<size_t>(w) * h; }
    const AdjustmentKind& kind() const { return adjustmentKinds()[shown]; }

    void fresh(int width, int height, Pixels picture, bool savedHere) {
        w = originW = width;
        h = originH = height;
        base = work = origin = std::move(picture);
        sel.assign(count(), PixelBW{0, 0});
        values.clear();
        for (const AdjustmentKind& k : adjustmentKinds())
            values.push_back(k.restValues());
        active = whole = dirty = false;
        target.clear();
        steps.clear();
        log.clear();
        position = 0;
        hasSaved = savedHere;
        saved = base;
        savedW = w;
        savedH = h;
        alpha.clear();
        for (size_t i = 0; i < count(); ++i)
            alpha.push_back(base[i * 4 + 3]);
    }
    bool seeThrough() const {
        return std::any_of(alpha.begin(), alpha.end(), [](unsigned char a) { return a < 255; });
    }
    void toRest() { values[shown] = kind().restValues(&values[shown]); }
    void drop() {
        active = whole = dirty = false;
        target.clear();
        work = base;
    }
    // An adjustment's rule on its region (or the whole picture) of `px`.
    static void adjustOn(Pixels& px, int pw, int ph, size_t k, const std::vector<double>& v, bool all,
                         const Mask& region) {
        const AdjustmentKind& kd = adjustmentKinds()[k];
        const Pixels from = px;
        ImageData b{pw, ph, const_cast<unsigned char*>(from.data())}, out{pw, ph, px.data()};
        const AdjustmentRule rule = kd.rule(kd.clamped(v));
        if (all)
            rule.applyWhole(b, out);
        else
            rule.applyImage(b, region.data(), out);
    }
    // The picture after the first `k` steps, done again from the opened one.
    Pixels pictureAfter(size_t k, int& pw, int& ph) const {
        Pixels px = origin;
        pw = originW;
        ph = originH;
        for (size_t i = 0; i < k; ++i) {
            const Step& st = steps[i];
            if (st.type == Kind::Adjust) {
                adjustOn(px, pw, ph, st.kind, st.values, st.whole, st.region);
            } else if (st.type == Kind::Turn) {
                int tw = 0, th = 0;
                px = turned(px, 4, pw, ph, st.how, tw, th);
                pw = tw;
                ph = th;
            } else if (st.type == Kind::Crop) {
                px = cropped(px, 4, pw, st.x, st.y, st.cw, st.ch);
                pw = st.cw;
                ph = st.ch;
            }
        }
        return px;
    }
    void rebuild() {
        base = work = pictureAfter(steps.size(), w, h);
        // The alpha as opened, moved by the turns and crops alone.
        Pixels a;
        for (size_t i = 0; i < originW * static_cast<size_t>(originH); ++i)
            a.push_back(origin[4 * i + 3]);
        int aw = originW, ah = originH;
        for (const Step& st : steps) {
            if (st.type == Kind::Turn) {
                int tw = 0, th = 0;
                a = turned(a, 1, aw, ah, st.how, tw, th);
                aw = tw;
                ah = th;
            } else if (st.type == Kind::Crop) {
                a = cropped(a, 1, aw, st.x, st.y, st.cw, st.ch);
                aw = st.cw;
                ah = st.ch;
            }
        }
        alpha = a;
    }
    void add(Step st) {
        log.resize(position);
        Action a;
        a.type = 0;
        a.index = steps.size();
        a.after = st;
        log.push_back(a);
        steps.push_back(std::move(st));
        ++position;
    }
    void revise(int type, size_t index, const Step* replacement) {
        log.resize(position);
        Action a;
        a.type = type;
        a.index = index;
        a.before = steps[index];
        if (replacement) {
            a.after = *replacement;
            steps[index] = *replacement;
        } else {
            steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(index));
        }
        log.push_back(a);
        ++position;
        rebuild();
    }
    void selectionStep(const Mask& before) {
        Step st;
        st.type = Kind::Select;
        st.before = before;
        st.after = sel;
        add(st);
    }
    Step adjustmentStep() const {
        Step st;
        st.type = Kind::Adjust;
        st.kind = shown;
        st.values = kind().clamped(values[shown]);
        st.whole = whole;
        if (!whole)
            st.region = target;
        st.before = st.after = sel;
        return st;
    }
    void growBySelection() {
        if (whole || target.empty())
            target.assign(count(), PixelBW{0, 0});
        whole = false;
        for (size_t i = 0; i < count(); ++i)
            target[i].alpha |= sel[i].alpha;
    }
    void recompute() {
        work = base;
        adjustOn(work, w, h, shown, values[shown], whole, target);
    }
    bool modified() const { return !hasSaved || work != saved || w != savedW || h != savedH; }

    // A selection change made by a stroke; `revert` when pixels taken out
    // go back to the accepted picture (tools), not for "Deselect".
    void selectionBecomes(const Mask& next, bool revert) {
        if (revert && active && !whole && !target.empty())
            for (size_t i = 0; i < count(); ++i)
                if (sel[i].alpha != 0 && next[i].alpha == 0 && target[i].alpha != 0) {
                    target[i].alpha = 0;
                    std::memcpy(&work[4 * i], &base[4 * i], 4);
                }
        const bool changed = !sameMask(sel, next);
        const Mask before = sel;
        sel = next;
        if (changed) {
            selectionStep(before);
            dirty = true;
        }
    }
    void commitPending() {
        if (active && work != base) {
            add(adjustmentStep());
            base = work;
        }
        drop();
        toRest();
    }
    // The adjustment steps' indices.
    std::vector<size_t> adjustmentSteps() const {
        std::vector<size_t> out;
        for (size_t i = 0; i < steps.size(); ++i)
            if (steps[i].type == Kind::Adjust)
                out.push_back(i);
        return out;
    }
};

// The system under test: a document, and a folder for its files.
struct Sut {
    Document doc;
    TempDir dir;
    int files = 0;
};

Pixels docPixels(const ImageData* d) {
    return d->pixels ? Pixels(d->pixels, d->pixels + rgbaBytes(d->width, d->height)) : Pixels();
}

Pixels alphaOf(const ImageData* d) {
    Pixels a;
    for (size_t i = 0; d->pixels && i < size_t(d->width) * d->height; ++i)
        a.push_back(d->pixels[i * 4 + 3]);
    return a;
}

// Everything the rules promise, compared after each command.
void checkAgainst(const Model& m, const Sut& s) {
    const Document& doc = s.doc;
    RC_ASSERT(docPixels(doc.workingImage()) == m.work);
    RC_ASSERT(docPixels(doc.baseImage()) == m.base);
    RC_ASSERT(sameMask(Mask(doc.mask(), doc.mask() + m.count()), m.sel));
    RC_ASSERT(doc.hasPending() == m.active);
    RC_ASSERT(doc.adjustment() == &m.kind());
    RC_ASSERT(doc.adjustmentValues() == m.values[m.shown]);
    RC_ASSERT(doc.modified() == m.modified());
    RC_ASSERT(doc.hasSelection() == anyIn(m.sel));
    RC_ASSERT(alphaOf(doc.workingImage()) == m.alpha);
    RC_ASSERT(alphaOf(doc.baseImage()) == m.alpha);
    RC_ASSERT(doc.hasTransparency() == m.seeThrough());
}

// Commands that must leave the shown panel at rest with nothing pending.
void checkAtRest(const Sut& s) {
    RC_ASSERT(!s.doc.hasPending());
    RC_ASSERT(s.doc.adjustment()->atRest(s.doc.adjustmentValues()));
    RC_ASSERT(docPixels(s.doc.workingImage()) == docPixels(s.doc.baseImage()));
}

rc::Gen<Pixels> genPicture(int w, int h) {
    // Few colours, so that the wand finds regions; opaque, or with pixels
    // half and fully transparent.
    const bool seeThrough = *rc::gen::arbitrary<bool>();
    return rc::gen::map(rc::gen::container<std::vector<int>>(static_cast<size_t>(w) * h, rc::gen::inRange(0, 12)),
                        [seeThrough](const std::vector<int>& idx) {
                            static const unsigned char palette[4][3] = {
                                {200, 30, 30}, {40, 200, 60}, {30, 40, 200}, {128, 128, 128}};
                            static const unsigned char alphas[3] = {255, 128, 0};
                            Pixels px;
                            for (int i : idx) {
                                px.insert(px.end(), palette[i % 4], palette[i % 4] + 3);
                                px.push_back(seeThrough ? alphas[i / 4] : 255);
                            }
                            return px;
                        });
}

// What a BMP file holds of a picture: its colours laid over white.
Pixels overWhite(const Pixels& px) {
    Pixels out = px;
    for (size_t i = 0; i < out.size(); i += 4) {
        const double a = px[i + 3] / 255.0;
        for (int c = 0; c < 3; ++c)
            out[i + c] = static_cast<unsigned char>(std::lround(px[i + c] * a + 255 * (1 - a)));
        out[i + 3] = 255;
    }
    return out;
}

using Command = rc::state::Command<Model, Sut>;

template <class Cmd> struct Base : Command {
    void run(const Model& m, Sut& s) const override {
        Model next = m;
        static_cast<const Cmd*>(this)->apply(next);
        static_cast<const Cmd*>(this)->act(m, s);
        checkAgainst(next, s);
    }
};

// A stroke of one tool: a press, drags through points, a release.
struct Stroke : Base<Stroke> {
    int tool = *rc::gen::inRange(0, 6);
    bool takingAway = *rc::gen::weightedElement<bool>({{3, false}, {1, true}});
    bool shift = *rc::gen::arbitrary<bool>();
    std::vector<std::pair<int, int>> points =
        *rc::gen::container<std::vector<std::pair<int, int>>>(
            static_cast<size_t>(*rc::gen::inRange(1, 5)),
            rc::gen::pair(rc::gen::inRange(-2, 12), rc::gen::inRange(-2, 12)));

    std::unique_ptr<SelectionTool> make() const {
        switch (tool) {
        case 0: {
            auto brush = std::make_unique<BrushTool>();
            brush->setBrush(Pixels(3 * 3 * 4, 255), 3, 3);
            return brush;
        }
        case 1:
            return std::make_unique<FreehandTool>();
        case 2:
            return std::make_unique<PixelTool>();
        case 3:
            return std::make_unique<WandTool>();
        case 4:
            return std::make_unique<RectangleTool>();
        default:
            return std::make_unique<EllipseTool>();
        }
    }
    void stroke(MaskRef mask, const ImageData* image) const {
        std::unique_ptr<SelectionTool> t = make();
        ToolInput in;
        in.takingAway = takingAway;
        in.shift = shift;
        in.image = image;
        auto at = [](std::pair<int, int> p) { return ToolPoint{p.first, p.second, p.first, p.second}; };
        t->press(mask, at(points.front()), in);
        for (size_t i = 1; i < points.size(); ++i)
            t->drag(mask, at(points[i - 1]), at(points[i]), in);
        t->release(mask, at(points.back()), in);
    }
    void apply(Model& m) const {
        Mask next = m.sel;
        Pixels shown = m.work;
        ImageData image{m.w, m.h, shown.data()};
        stroke(MaskRef{next.data(), m.w, m.h}, &image);
        m.selectionBecomes(next, true);
    }
    void act(const Model&, Sut& s) const {
        Document& doc = s.doc;
        RC_ASSERT(doc.beginSelectionEdit());
        stroke(MaskRef{doc.mask(), doc.workingImage()->width, doc.workingImage()->height}, doc.workingImage());
        doc.endSelectionEdit();
    }
    void show(std::ostream& os) const override {
        static const char* names[] = {"brush", "freehand", "pixel", "wand", "rectangle", "ellipse"};
        os << (takingAway ? "take away with " : "select with ") << names[tool] << (shift ? " (shift)" : "");
        for (const auto& p : points)
            os << " (" << p.first << "," << p.second << ")";
    }
};

struct SelectAll : Base<SelectAll> {
    void apply(Model& m) const {
        Mask next(m.count(), PixelBW{0, 128});
        m.selectionBecomes(next, true);
    }
    void act(const Model&, Sut& s) const { s.doc.selectAll(128); }
    void show(std::ostream& os) const override { os << "Select all"; }
};

// "Deselect" and "New selection" are the same verb.
struct Deselect : Base<Deselect> {
    void apply(Model& m) const { m.selectionBecomes(Mask(m.count(), PixelBW{0, 0}), false); }
    void act(const Model&, Sut& s) const { s.doc.clearMask(); }
    void show(std::ostream& os) const override { os << "Deselect"; }
};

struct MoveControl : Base<MoveControl> {
    size_t param = static_cast<size_t>(*rc::gen::inRange(0, 6));
    // Often a value at rest, so that "back to rest" is tried.
    int tenths = *rc::gen::weightedElement<int>({{1, 0}, {3, *rc::gen::inRange(-10, 11)}});

    double value(const Model& m) const {
        const AdjustmentParam& p = m.kind().params[param % m.kind().params.size()];
        return p.maximum > 1 ? tenths * 30.0 + (tenths < 0 ? 360 : 0) : tenths / 10.0;
    }
    void apply(Model& m) const {
        const AdjustmentKind& k = m.kind();
        std::vector<double> v = m.values[m.shown];
        v[param % k.params.size()] = value(m);
        m.values[m.shown] = k.clamped(v);
        if (k.restIsIdentity && k.atRest(m.values[m.shown])) {
            m.drop();
            return;
        }
        const bool wasActive = m.active;
        m.active = true;
        if (anyIn(m.sel)) {
            if (!wasActive) {
                m.target.clear();
                m.whole = false;
            }
            m.growBySelection();
        } else {
            m.whole = true;
            m.target.clear();
        }
        m.dirty = false;
        m.recompute();
    }
    void act(const Model& m, Sut& s) const { s.doc.setAdjustmentValue(param % m.kind().params.size(), value(m)); }
    void show(std::ostream& os) const override { os << "move control " << param << " to " << tenths; }
};

struct Leave : Base<Leave> {
    void apply(Model& m) const {
        if (!m.active || !m.dirty)
            return;
        m.dirty = false;
        if (!anyIn(m.sel))
            return;
        m.growBySelection();
        m.recompute();
    }
    void act(const Model&, Sut& s) const { s.doc.leaveCanvas(); }
    void show(std::ostream& os) const override { os << "leave the canvas"; }
};

struct OpenPanel : Base<OpenPanel> {
    size_t kind = static_cast<size_t>(*rc::gen::inRange(0, static_cast<int>(adjustmentKinds().size())));
    void apply(Model& m) const {
        if (m.active)
            m.commitPending();
        m.shown = kind;
        m.toRest();
    }
    void act(const Model&, Sut& s) const {
        s.doc.showAdjustment(&adjustmentKinds()[kind]);
        checkAtRest(s);
    }
    void show(std::ostream& os) const override { os << "open panel " << adjustmentKinds()[kind].name; }
};

struct Accept : Base<Accept> {
    void apply(Model& m) const {
        const Mask before = m.sel;
        const bool pixels = m.active && m.work != m.base;
        Model::Step st = m.adjustmentStep();
        m.sel.assign(m.count(), PixelBW{0, 0});
        if (pixels) {
            st.after = m.sel;
            m.add(st);
            m.base = m.work;
        } else if (!sameMask(before, m.sel)) {
            m.selectionStep(before);
        }
        m.drop();
        m.toRest();
    }
    void act(const Model&, Sut& s) const {
        s.doc.accept();
        checkAtRest(s);
    }
    void show(std::ostream& os) const override { os << "Accept"; }
};

struct Reset : Base<Reset> {
    void apply(Model& m) const {
        m.drop();
        m.toRest();
    }
    void act(const Model&, Sut& s) const {
        s.doc.reset();
        checkAtRest(s);
    }
    void show(std::ostream& os) const override { os << "Reset"; }
};

struct Undo : Base<Undo> {
    void apply(Model& m) const {
        if (m.active) {
            m.drop();
            m.toRest();
            return;
        }
        if (m.position == 0)
            return;
        const Model::Action& a = m.log[--m.position];
        if (a.type == 0) {
            m.steps.pop_back();
            m.sel = a.after.before;
        } else if (a.type == 1) {
            m.steps[a.index] = a.before;
        } else {
            m.steps.insert(m.steps.begin() + static_cast<std::ptrdiff_t>(a.index), a.before);
        }
        m.rebuild();
        m.toRest();
    }
    void act(const Model&, Sut& s) const {
        s.doc.undo();
        checkAtRest(s);
    }
    void show(std::ostream& os) const override { os << "Undo"; }
};

struct Redo : Base<Redo> {
    void apply(Model& m) const {
        if (m.position >= m.log.size())
            return;
        m.drop();
        const Model::Action& a = m.log[m.position++];
        if (a.type == 0) {
            m.steps.push_back(a.after);
            m.sel = a.after.after;
        } else if (a.type == 1) {
            m.steps[a.index] = a.after;
        } else {
            m.steps.erase(m.steps.begin() + static_cast<std::ptrdiff_t>(a.index));
        }
        m.rebuild();
        m.toRest();
    }
    void act(const Model& m, Sut& s) const {
        s.doc.redo();
        if (m.position < m.log.size())
            checkAtRest(s);
    }
    void show(std::ostream& os) const override { os << "Redo"; }
};

// "Rotate" and "Flip": what is pending is accepted, then the picture and
// the selection turn together.
struct TurnPicture : Base<TurnPicture> {
    Turn how = *rc::gen::element(Turn::Clockwise, Turn::CounterClockwise, Turn::HalfTurn, Turn::FlipHorizontal,
                                 Turn::FlipVertical);
    void apply(Model& m) const {
        m.commitPending();
        Model::Step st;
        st.type = Model::Kind::Turn;
        st.how = how;
        st.before = m.sel;
        int tw = 0, th = 0;
        m.sel = turned(m.sel, 1, m.w, m.h, how, tw, th);
        st.after = m.sel;
        m.add(st);
        m.rebuild();
    }
    void act(const Model&, Sut& s) const {
        RC_ASSERT(s.doc.turn(how));
        checkAtRest(s);
    }
    void show(std::ostream& os) const override { os << "turn " << static_cast<int>(how); }
};

// "Crop to selection": to the selection's bounding box; nothing without one.
struct Crop : Base<Crop> {
    void apply(Model& m) const {
        int left = m.w, top = m.h, right = -1, bottom = -1;
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x)
                if (m.sel[static_cast<size_t>(y) * m.w + x].alpha != 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (right < 0)
            return;
        m.commitPending();
        Model::Step st;
        st.type = Model::Kind::Crop;
        st.x = left;
        st.y = top;
        st.cw = right - left + 1;
        st.ch = bottom - top + 1;
        st.before = m.sel;
        m.sel = cropped(m.sel, 1, m.w, st.x, st.y, st.cw, st.ch);
        st.after = m.sel;
        m.add(st);
        m.rebuild();
    }
    void act(const Model&, Sut& s) const { s.doc.cropToSelection(); }
    void show(std::ostream& os) const override { os << "Crop to selection"; }
};

// One of the adjustment steps, counted from the oldest.
size_t pickedStep(const std::vector<size_t>& adjustments, size_t pick) {
    return adjustments[pick % adjustments.size()];
}

// "Edit step" on an adjustment step, a control moved (and, sometimes, the
// whole picture selected and the pointer leaving the canvas, so that the
// region grows), then "Accept": the step takes the new values and region,
// or goes when nothing is left pending; the later steps are done again.
struct EditStep : Base<EditStep> {
    size_t pick = static_cast<size_t>(*rc::gen::inRange(0, 8));
    size_t param = static_cast<size_t>(*rc::gen::inRange(0, 6));
    int tenths = *rc::gen::weightedElement<int>({{1, 0}, {4, *rc::gen::inRange(-10, 11)}});
    bool growAll = *rc::gen::weightedElement<bool>({{3, false}, {1, true}});

    double value(const AdjustmentKind& k) const {
        const AdjustmentParam& p = k.params[param % k.params.size()];
        return p.maximum > 1 ? tenths * 30.0 + (tenths < 0 ? 360 : 0) : tenths / 10.0;
    }
    void apply(Model& m) const {
        const std::vector<size_t> adjustments = m.adjustmentSteps();
        if (adjustments.empty())
            return;
        const size_t index = pickedStep(adjustments, pick);
        m.commitPending();
        const Model::Step old = m.steps[index];
        const AdjustmentKind& k = adjustmentKinds()[old.kind];
        std::vector<double> v = k.clamped(old.values);
        v[param % k.params.size()] = value(k);
        v = k.clamped(v);
        m.shown = old.kind;
        m.values[old.kind] = v;
        int pw = 0, ph = 0;
        const Pixels before = m.pictureAfter(index, pw, ph);
        Model::Step next = old;
        next.values = v;
        const bool pending = !(k.restIsIdentity && k.atRest(v));
        if (pending && growAll) {
            if (next.whole)
                next.region.assign(static_cast<size_t>(pw) * ph, PixelBW{0, 0});
            next.whole = false;
            for (PixelBW& e : next.region)
                e.alpha |= 128;
        }
        Pixels after = before;
        Model::adjustOn(after, pw, ph, next.kind, next.values, next.whole, next.region);
        if (pending && after != before)
            m.revise(1, index, &next);
        else
            m.revise(2, index, nullptr);
        m.toRest();
    }
    void act(const Model& m, Sut& s) const {
        const std::vector<size_t> adjustments = m.adjustmentSteps();
        if (adjustments.empty())
            return;
        Document& doc = s.doc;
        const size_t index = pickedStep(adjustments, pick);
        RC_ASSERT(doc.history().step(index).type == StepType::Adjustment);
        RC_ASSERT(doc.beginStepEdit(index));
        RC_ASSERT(doc.editingStep());
        RC_ASSERT(doc.modified());
        const AdjustmentKind& k = *doc.adjustment();
        doc.setAdjustmentValue(param % k.params.size(), value(k));
        if (growAll) {
            doc.selectAll(128);
            doc.leaveCanvas();
        }
        RC_ASSERT(doc.accept());
        RC_ASSERT(!doc.editingStep());
        checkAtRest(s);
    }
    void show(std::ostream& os) const override {
        os << "edit adjustment step " << pick << ": control " << param << " to " << tenths
           << (growAll ? ", region grown to all" : "") << ", Accept";
    }
};

// "Remove step" on an adjustment step: as if it had never been done.
struct RemoveStep : Base<RemoveStep> {
    size_t pick = static_cast<size_t>(*rc::gen::inRange(0, 8));
    void apply(Model& m) const {
        const std::vector<size_t> adjustments = m.adjustmentSteps();
        if (adjustments.empty())
            return;
        m.commitPending();
        m.revise(2, pickedStep(adjustments, pick), nullptr);
        m.toRest();
    }
    void act(const Model& m, Sut& s) const {
        const std::vector<size_t> adjustments = m.adjustmentSteps();
        if (adjustments.empty())
            return;
        RC_ASSERT(s.doc.removeStep(pickedStep(adjustments, pick)));
        checkAtRest(s);
    }
    void show(std::ostream& os) const override { os << "remove adjustment step " << pick; }
};

// A step being edited and left: Undo, a save or another panel ends the
// edit and shows the accepted picture again, changing nothing.
struct AbandonStepEdit : Base<AbandonStepEdit> {
    size_t pick = static_cast<size_t>(*rc::gen::inRange(0, 8));
    int how = *rc::gen::inRange(0, 3);
    int tenths = *rc::gen::inRange(-10, 11);
    void apply(Model& m) const {
        const std::vector<size_t> adjustments = m.adjustmentSteps();
        if (adjustments.empty())
            return;
        m.commitPending();
        m.shown = m.steps[pickedStep(adjustments, pick)].kind;
        m.values[m.shown] = adjustmentKinds()[m.shown].clamped(m.steps[pickedStep(adjustments, pick)].values);
        m.values[m.shown][0] = adjustmentKinds()[m.shown].clamped({tenths / 10.0})[0];
        m.toRest();
        if (how == 2) { // another panel
            m.shown = (m.shown + 1) % adjustmentKinds().size();
            m.toRest();
        }
    }
    void act(const Model& m, Sut& s) const {
        const std::vector<size_t> adjustments = m.adjustmentSteps();
        if (adjustments.empty())
            return;
        Document& doc = s.doc;
        RC_ASSERT(doc.beginStepEdit(pickedStep(adjustments, pick)));
        doc.setAdjustmentValue(0, tenths / 10.0);
        if (how == 0) {
            RC_ASSERT(doc.undo());
        } else if (how == 1) {
            doc.holdEdits(true);
            doc.holdEdits(false);
        } else {
            const size_t next = (static_cast<size_t>(doc.adjustment() - adjustmentKinds().data()) + 1) %
                                adjustmentKinds().size();
            RC_ASSERT(doc.showAdjustment(&adjustmentKinds()[next]));
        }
        RC_ASSERT(!doc.editingStep());
        checkAtRest(s);
    }
    void show(std::ostream& os) const override {
        static const char* ends[] = {"Undo", "a save", "another panel"};
        os << "edit adjustment step " << pick << ", control 0 to " << tenths << ", left by " << ends[how];
    }
};

// "Save" (to the document's file) or "Save as" another lossless format:
// the file holds the picture as shown (a BMP over white), and nothing else
// changes.
struct Save : Base<Save> {
    bool as = *rc::gen::arbitrary<bool>();
    int type = *rc::gen::element(0, 1, 2); // BMP, TIFF, PNG
    void checkPreconditions(const Model& m) const override { RC_PRE(as || m.hasSaved); }
    void apply(Model& m) const {
        m.hasSaved = true;
        m.saved = m.work;
        m.savedW = m.w;
        m.savedH = m.h;
    }
    void act(const Model& m, Sut& s) const {
        if (as) {
            const std::string path = s.dir.file("save" + std::to_string(++s.files) + (type == 0 ? ".bmp" : type == 1 ? ".tif" : ".png"));
            RC_ASSERT(s.doc.saveAs(path.c_str(), type, 100) == 1);
        } else {
            RC_ASSERT(s.doc.save() == 1);
        }
        Loaded back;
        RC_ASSERT(loadAnyImageFile(s.doc.completeFilename(), &back.d));
        RC_ASSERT(docPixels(&back.d) == (s.doc.savingType() == 0 ? overWhite(m.work) : m.work));
    }
    void show(std::ostream& os) const override { os << (as ? "Save as type " + std::to_string(type) : "Save"); }
};

// A new picture, pasted (no file) or opened from a PNG.
struct NewPicture : Base<NewPicture> {
    bool paste = *rc::gen::arbitrary<bool>();
    int w = *rc::gen::inRange(2, 9), h = *rc::gen::inRange(2, 9);
    Pixels px = *genPicture(w, h);
    void apply(Model& m) const {
        const size_t shown = m.shown;
        m.fresh(w, h, px, !paste);
        m.shown = shown;
    }
    void act(const Model&, Sut& s) const {
        Pixels copy = px;
        if (paste) {
            ImageData picture{w, h, new unsigned char[copy.size()]};
            std::memcpy(picture.pixels, copy.data(), copy.size());
            if (!s.doc.takePicture(picture))
                delete[] picture.pixels;
        } else {
            const std::string path = s.dir.file("open" + std::to_string(++s.files) + ".png");
            ImageData picture{w, h, copy.data()};
            savingPNG(path.c_str(), &picture);
            RC_ASSERT(s.doc.open(path.c_str()));
        }
        checkAtRest(s);
    }
    void show(std::ostream& os) const override {
        os << (paste ? "paste " : "open ") << w << "x" << h;
    }
};

// A few hundred sequences per run unless RC_PARAMS says otherwise.
const int kParams = setenv("RC_PARAMS", "max_success=300", 0);

} // namespace

RC_GTEST_PROP(EditModel, RandomCommandSequencesFollowTheRules, ()) {
    const int w = *rc::gen::inRange(2, 9), h = *rc::gen::inRange(2, 9);
    const Pixels px = *genPicture(w, h);
    Sut sut;
    const std::string path = sut.dir.file("start.png");
    Pixels copy = px;
    ImageData picture{w, h, copy.data()};
    savingPNG(path.c_str(), &picture);
    RC_ASSERT(sut.doc.open(path.c_str()));
    Model model;
    model.fresh(w, h, px, true);
    model.shown = kindIndexOf(sut.doc.adjustment());
    checkAgainst(model, sut);
    rc::state::check(model, sut,
                     rc::state::gen::execOneOfWithArgs<Stroke, Stroke, SelectAll, Deselect, MoveControl, MoveControl,
                                                       MoveControl, Leave, Leave, OpenPanel, Accept, Accept, Reset,
                                                       Undo, Undo, Redo, Save, NewPicture, TurnPicture, Crop,
                                                       EditStep, EditStep, RemoveStep, AbandonStepEdit>());
}

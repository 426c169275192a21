// Random sequences of the user's commands on the document, each checked
// against a plain reference model of the editing rules (the table in
// document.h): the accepted picture, the selection, the pending change and
// its target, the history as a list of states, and the saved picture. Half
// the pictures have transparent parts, whose alpha no command changes.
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
#include "feather_support.h"
#include "fichier.h"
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

// The reference model.
struct Model {
    int w = 0, h = 0;
    Pixels base, work;
    Mask sel;
    // The pending change: its kind, values per kind, whether it is active,
    // its target (whole, or the weights of `target`), and whether the
    // selection changed since it was last applied; the soft edge.
    size_t shown = 0;
    std::vector<std::vector<double>> values;
    bool active = false;
    bool whole = false;
    std::vector<unsigned> target;
    bool dirty = false;
    int soft = 0;
    // The history: the accepted picture and the selection after each step.
    struct State {
        Pixels base;
        Mask sel;
        int w, h;
    };
    std::vector<State> history;
    size_t position = 0;
    bool hasSaved = false;
    Pixels saved;
    int savedW = 0, savedH = 0; // a turned picture differs even with the same bytes
    // The picture's alpha, as it came (turned with it): the adjustments
    // change colours only.
    Pixels alpha;

    size_t count() const { return static_cast<size_t>(w) * h; }
    const AdjustmentKind& kind() const { return adjustmentKinds()[shown]; }

    void fresh(int width, int height, Pixels picture, bool savedHere) {
        w = width;
        h = height;
        base = work = std::move(picture);
        sel.assign(count(), PixelBW{0, 0});
        values.clear();
        for (const AdjustmentKind& k : adjustmentKinds())
            values.push_back(k.restValues());
        active = whole = dirty = false;
        target.clear();
        history.assign(1, State{base, sel, w, h});
        position = 0;
        hasSaved = savedHere;
        saved = base;
        savedW = w;
        savedH = h;
        alphaFromBase();
    }
    void alphaFromBase() {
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
    void record() {
        const State& now = history[position];
        if (now.base == base && sameMask(now.sel, sel))
            return;
        history.resize(position + 1);
        history.push_back(State{base, sel, w, h});
        ++position;
    }
    // A step that changes the picture's geometry is recorded even when the
    // pixels come out the same.
    void recordGeometry() {
        history.resize(position + 1);
        history.push_back(State{base, sel, w, h});
        ++position;
    }
    void restore(const State& s) {
        base = work = s.base;
        sel = s.sel;
        w = s.w;
        h = s.h;
        alphaFromBase(); // a step back over a turn turns it back
    }
    std::vector<unsigned> weights(const Mask& m) const { return bruteWeights(m, w, h, soft); }
    void growBySelection() {
        if (whole || target.empty())
            target.assign(count(), 0);
        whole = false;
        const std::vector<unsigned> now = weights(sel);
        for (size_t i = 0; i < count(); ++i)
            target[i] = std::max(target[i], now[i]);
    }
    // The pending rule on every pixel of the accepted picture.
    Pixels adjusted() const {
        Pixels in = base, out = base;
        ImageData b{w, h, in.data()}, k{w, h, out.data()};
        kind().rule(kind().clamped(values[shown])).applyWhole(b, k);
        return out;
    }
    void recompute() { work = whole ? adjusted() : blended(base, adjusted(), target); }
    bool modified() const { return !hasSaved || work != saved || w != savedW || h != savedH; }

    // A selection change made by a stroke; `revert` when pixels taken out
    // go back to the accepted picture (tools), not for "Deselect".
    void selectionBecomes(const Mask& next, bool revert) {
        if (revert && active && !whole && !target.empty()) {
            // Each pixel whose weight fell shows its new weight, if lower.
            const std::vector<unsigned> was = weights(sel), now = weights(next);
            const Pixels full = adjusted();
            for (size_t i = 0; i < count(); ++i)
                if (now[i] < was[i] && target[i] > now[i]) {
                    target[i] = now[i];
                    for (int c = 0; c < 3; ++c)
                        work[4 * i + c] = blendChannel(base[4 * i + c], full[4 * i + c], now[i]);
                }
        }
        const bool changed = !sameMask(sel, next);
        sel = next;
        if (changed) {
            record();
            dirty = true;
        }
    }
    void commitPending() {
        if (active && work != base) {
            base = work;
            record();
        }
        drop();
        toRest();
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
    void stroke(MaskRef mask, const ImageData* image, int soft) const {
        std::unique_ptr<SelectionTool> t = make();
        ToolInput in;
        in.softEdge = soft;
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
        stroke(MaskRef{next.data(), m.w, m.h}, &image, m.soft);
        m.selectionBecomes(next, true);
    }
    void act(const Model&, Sut& s) const {
        Document& doc = s.doc;
        RC_ASSERT(doc.beginSelectionEdit());
        stroke(MaskRef{doc.mask(), doc.workingImage()->width, doc.workingImage()->height}, doc.workingImage(),
               doc.softEdge());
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

// "Invert selection": a pixel selected partly takes the other part.
struct Invert : Base<Invert> {
    void apply(Model& m) const {
        Mask next = m.sel;
        for (PixelBW& p : next) {
            const unsigned part = p.alpha ? 255u - p.grey : 0u;
            p = part == 0 ? PixelBW{0, 128} : part == 255 ? PixelBW{0, 0} : PixelBW{static_cast<unsigned char>(part), p.alpha};
        }
        m.selectionBecomes(next, true);
    }
    void act(const Model&, Sut& s) const { RC_ASSERT(s.doc.invertSelection(128)); }
    void show(std::ostream& os) const override { os << "Invert selection"; }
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

// The soft edge changed: a change pending on the selection takes the new
// weights where the target had the selection's old ones.
struct SoftEdge : Base<SoftEdge> {
    int value = *rc::gen::element(0, 0, 1, 2, 3, 6);
    void apply(Model& m) const {
        if (value == m.soft)
            return;
        const bool reweigh = m.active && !m.whole && !m.target.empty() && !m.dirty && anyIn(m.sel);
        const std::vector<unsigned> was = m.weights(m.sel);
        m.soft = value;
        if (!reweigh)
            return;
        const std::vector<unsigned> now = m.weights(m.sel);
        for (size_t i = 0; i < m.count(); ++i)
            m.target[i] = m.target[i] == was[i] ? now[i] : std::max(m.target[i], now[i]);
        m.recompute();
    }
    void act(const Model&, Sut& s) const { RC_ASSERT(s.doc.setSoftEdge(value)); }
    void show(std::ostream& os) const override { os << "soft edge " << value; }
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
        if (m.active && m.work != m.base)
            m.base = m.work;
        m.sel.assign(m.count(), PixelBW{0, 0});
        m.record();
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
        --m.position;
        m.restore(m.history[m.position]);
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
        if (m.position + 1 >= m.history.size())
            return;
        m.drop();
        ++m.position;
        m.restore(m.history[m.position]);
        m.toRest();
    }
    void act(const Model& m, Sut& s) const {
        s.doc.redo();
        if (m.position + 1 < m.history.size())
            checkAtRest(s);
    }
    void show(std::ostream& os) const override { os << "Redo"; }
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

// A quarter turn, a half turn or a flip: what is shown is accepted first,
// then the picture and the selection turn together, as one step. The model
// moves each pixel by its rule: source (x, y) lands clockwise at
// (h - 1 - y, x), counter-clockwise at (y, w - 1 - x), half turned at
// (w - 1 - x, h - 1 - y), flipped at (w - 1 - x, y) or (x, h - 1 - y).
struct TurnPicture : Base<TurnPicture> {
    int how = *rc::gen::inRange(0, 5);
    template <class T> static std::vector<T> moved(const std::vector<T>& in, int w, int h, int how, size_t unit) {
        std::vector<T> out(in.size());
        const int ow = how < 2 ? h : w;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int dx[] = {h - 1 - y, y, w - 1 - x, w - 1 - x, x};
                const int dy[] = {x, w - 1 - x, h - 1 - y, y, h - 1 - y};
                const size_t from = (static_cast<size_t>(y) * w + x) * unit;
                const size_t to = (static_cast<size_t>(dy[how]) * ow + dx[how]) * unit;
                std::copy(in.begin() + from, in.begin() + from + unit, out.begin() + to);
            }
        return out;
    }
    void apply(Model& m) const {
        m.commitPending();
        m.base = m.work = moved(m.base, m.w, m.h, how, 4);
        m.sel = moved(m.sel, m.w, m.h, how, 1);
        if (how < 2)
            std::swap(m.w, m.h);
        m.alphaFromBase();
        m.recordGeometry();
    }
    void act(const Model&, Sut& s) const {
        RC_ASSERT(s.doc.turn(static_cast<Turn>(how)));
        checkAtRest(s);
    }
    void show(std::ostream& os) const override {
        static const char* names[] = {"clockwise", "counter-clockwise", "half turn", "flip horizontally",
                                      "flip vertically"};
        os << "turn " << names[how];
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
                                                       MoveControl, Leave, Leave, OpenPanel, Accept, Reset, Undo,
                                                       Undo, Redo, Save, NewPicture, SoftEdge, Invert,
                                                       TurnPicture>());
}

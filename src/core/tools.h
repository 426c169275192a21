// The selection tools, one object each: the brush, the freehand outline,
// the one-pixel trace, select by colour (the wand), the rectangle and the
// ellipse. The canvas turns pointer events into picture coordinates and
// hands them to the active tool; the tool writes the mask it is given, inside
// one selection edit of the document (Document::beginSelectionEdit ..
// endSelectionEdit), which records the change and tells the views.
#ifndef VELMORA_TOOLS_H
#define VELMORA_TOOLS_H

#include <memory>
#include <vector>

#include "imagedata.h"
#include "masque.h"

// Mask level of traced lines (freehand outline, pixel tool, ellipse).
constexpr int TRACE_LEVEL = 50;

// One pointer position in picture coordinates: (x, y) truncated toward
// zero, (stampX, stampY) floored, where the brush's top-left corner lands.
struct ToolPoint {
    int x, y;
    int stampX, stampY;
};

// What a stroke was made with.
struct ToolInput {
    bool takingAway = false;  // right button, or Ctrl with the left one
    bool shift = false;       // the wand: every pixel of that colour
    bool doubleClick = false; // second press of a double click
    int level = 128;          // the level a stroke selects with
    const ImageData* image = nullptr; // the picture the wand compares
    int softEdge = 0;                 // above 0 the wand's edges are smooth
};

class SelectionTool {
  public:
    virtual ~SelectionTool() = default;
    // Press at `p`, drag from `from` to `to`, release at `p`. Each writes
    // `mask` only.
    virtual void press(MaskRef mask, ToolPoint p, const ToolInput& in) = 0;
    virtual void drag(MaskRef mask, ToolPoint from, ToolPoint to, const ToolInput& in) = 0;
    virtual void release(MaskRef mask, ToolPoint p, const ToolInput& in) = 0;
};

// The level a tool writes: its own when adding, 0 when taking away.
inline int strokeLevel(const ToolInput& in, int level) { return in.takingAway ? 0 : level; }

// The brush: stamps its mask where the pointer goes, unbroken along a
// fast drag.
class BrushTool : public SelectionTool {
  public:
    BrushTool();
    // The brush picture: bw x bh RGBA, painting where alpha is not 0.
    void setBrush(std::vector<unsigned char> rgba, int bw, int bh);
    const std::vector<unsigned char>& brush() const { return mask; }
    int width() const { return bw; }
    int height() const { return bh; }
    // The canvas shrinks the brush to its cursor at high zooms.
    std::vector<unsigned char>& editableBrush() { return mask; }
    int* widthRef() { return &bw; }
    int* heightRef() { return &bh; }
    void press(MaskRef m, ToolPoint p, const ToolInput& in) override;
    void drag(MaskRef m, ToolPoint from, ToolPoint to, const ToolInput& in) override;
    void release(MaskRef, ToolPoint, const ToolInput&) override {}

  private:
    std::vector<unsigned char> mask;
    int bw = 50, bh = 50;
};

// The freehand outline: traced while dragging, closed back to the press
// point and filled on release. The second press of a double click fills
// the unselected region under the pointer instead.
class FreehandTool : public SelectionTool {
  public:
    void press(MaskRef m, ToolPoint p, const ToolInput& in) override;
    void drag(MaskRef m, ToolPoint from, ToolPoint to, const ToolInput& in) override;
    void release(MaskRef m, ToolPoint p, const ToolInput& in) override;
    const std::vector<OutlinePoint>& outline() const { return points; }
    FillStack& fillStack() { return stack; }
    const FillStack& fillStack() const { return stack; }

  private:
    std::vector<OutlinePoint> points;
    FillStack stack;
};

// The one-pixel trace.
class PixelTool : public SelectionTool {
  public:
    void press(MaskRef m, ToolPoint p, const ToolInput& in) override;
    void drag(MaskRef m, ToolPoint from, ToolPoint to, const ToolInput& in) override;
    void release(MaskRef, ToolPoint, const ToolInput&) override {}
};

// Select by colour: the region of the clicked colour within the tolerance.
// With a soft edge the colours up to as far again beyond the tolerance are
// taken partly (selectSimilarSoft with a band of the tolerance, at least 1).
class WandTool : public SelectionTool {
  public:
    void setTolerance(int value) { tol = value < 0 ? 0 : value > 255 ? 255 : value; }
    int tolerance() const { return tol; }
    void press(MaskRef m, ToolPoint p, const ToolInput& in) override;
    void drag(MaskRef, ToolPoint, ToolPoint, const ToolInput&) override {}
    void release(MaskRef, ToolPoint, const ToolInput&) override {}

  private:
    int tol = 32;
};

// A box dragged from the press point to the pointer, filled with a shape
// that adds to the selection (or takes away from it) at the stroke's level.
// While the pointer moves, the previous box's shape is undone, so only the
// last one stays. With Shift the box is square. A click without a drag
// changes nothing.
class BoxTool : public SelectionTool {
  public:
    void press(MaskRef m, ToolPoint p, const ToolInput& in) override;
    void drag(MaskRef m, ToolPoint from, ToolPoint to, const ToolInput& in) override;
    void release(MaskRef m, ToolPoint p, const ToolInput& in) override;
    // The last box drawn, corners inclusive; false when none is.
    bool box(int* x0, int* y0, int* x1, int* y1) const;

  protected:
    // Fills the shape inscribed in the box (x0 <= x1, y0 <= y1).
    virtual void fill(MaskRef m, int x0, int y0, int x1, int y1, int level) const = 0;

  private:
    void show(MaskRef m, ToolPoint to, const ToolInput& in);
    std::vector<PixelBW> before; // the mask at the press (empty: none kept)
    int px = 0, py = 0;
    bool drawn = false;
    int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
};

class RectangleTool : public BoxTool {
  protected:
    void fill(MaskRef m, int x0, int y0, int x1, int y1, int level) const override;
};

// The filled ellipse inscribed in the box (round with Shift).
class EllipseTool : public BoxTool {
  protected:
    void fill(MaskRef m, int x0, int y0, int x1, int y1, int level) const override;
};

#endif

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

// A rubber band from the press point: the rectangle replaces the selection
// and follows the pointer; the ellipse's outline is traced in the box.
class RectangleTool : public SelectionTool {
  public:
    void press(MaskRef m, ToolPoint p, const ToolInput& in) override;
    void drag(MaskRef m, ToolPoint from, ToolPoint to, const ToolInput& in) override;
    void release(MaskRef, ToolPoint, const ToolInput&) override {}

  private:
    int px = 0, py = 0;
};

class EllipseTool : public SelectionTool {
  public:
    void press(MaskRef m, ToolPoint p, const ToolInput& in) override;
    void drag(MaskRef m, ToolPoint from, ToolPoint to, const ToolInput& in) override;
    void release(MaskRef, ToolPoint, const ToolInput&) override {}

  private:
    void band(MaskRef m, int x, int y, int level) const;
    int px = 0, py = 0;
};

#endif

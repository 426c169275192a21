// The brush editor: width and height sliders (4 to 150 pixels), the two
// shape buttons and a preview of the brush image, an RGBA picture that is
// opaque where the brush paints and transparent elsewhere.
#ifndef VELMORA_BRUSH_H
#define VELMORA_BRUSH_H

#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Slider.H>

#include "imagedata.h"

extern const PixelRGBA bleu, rouge, vert, magenta, cyan, jaune, transparent, noir;

class Brush : public Fl_Group {
public:
    Brush(int X, int Y, int W, int H, const char* label = nullptr);
    ~Brush() override;
    void draw() override;

    PixelRGBA* getCouleur() { return &couleur; }
    // The brush image itself; callers copy what they need before the next change.
    ImageData* getData() { return &data; }
    // Change the shape from outside without running the callback.
    void setRectangle();
    void setEllipse();
    bool isEllipse() const { return shape == 1; }
    void creerImage();
    void ellipse(long a, long b);
    void allumePixel(int x, int y);

    static void vSliderCb(Fl_Slider* slider, void* data);
    static void hSliderCb(Fl_Slider* slider, void* data);
    static void boutonRectangleCb(Fl_Button* button, void* data);
    static void boutonEllipseCb(Fl_Button* button, void* data);

    Fl_Slider* vSlider;
    Fl_Slider* hSlider;
    Fl_Button* boutonRectangle;
    Fl_Button* boutonEllipse;

private:
    // Rebuilds the image and the preview; runs the callback when `notify`.
    void rebuild(bool notify);

    PixelRGBA couleur;
    ImageData data;
    int shape; // 0 rectangle, 1 ellipse
};

#endif

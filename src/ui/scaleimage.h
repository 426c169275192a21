// The preview of the open dialog: a reduced copy of a picture that fits the
// widget, drawn centred on white, or the placeholder picture.
#ifndef VELMORA_SCALEIMAGE_H
#define VELMORA_SCALEIMAGE_H

#include <FL/Fl_Group.H>

#include "imagedata.h"

class ScaleImage : public Fl_Group {
public:
    ScaleImage(int x, int y, int w, int h, const char* label = nullptr);
    ~ScaleImage() override;

    // Keeps a copy of the image reduced by the larger of width / w() and
    // height / h() (never enlarged), sampled by nearest pixel, and redraws.
    // An image without pixels changes nothing. The caller keeps its buffer.
    void setData(const ImageData* image);
    void setData(const ImageData& image);
    // Shows the placeholder picture at the widget's full size.
    void setDummy();
    void draw() override;

    double getScale() const { return scale; }
    int getScaledWidth() const { return scaledWidth; }
    int getScaledHeight() const { return scaledHeight; }
    const unsigned char* getScaledPixels() const { return scaledPixels; }
    // Where draw() puts the picture's top-left corner.
    int pictureX() const;
    int pictureY() const;

private:
    double scale;
    int scaledWidth, scaledHeight;
    unsigned char* scaledPixels; // scaledWidth x scaledHeight RGBA, new[], owned
    double ratioX, ratioY;
};

#endif

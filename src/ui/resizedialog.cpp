/*
 * Builds and runs the resize dialog. Two float fields hold the size in the chosen unit, pixels or
 * percent of the picture. fieldCb keeps the fields proportional while the box is checked, and
 * unitCb converts both fields when the unit changes. okCb accepts only what askedSize turns into a
 * pixel size of at least 1 that pixelCountAcceptable allows. run() turns the event loop until a
 * callback hides the window, and the result is then read from accepted, newWidth and newHeight.
 */
#include "resizedialog.h"

#include <FL/Fl.H>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "geometry.h"
#include "imagecheck.h"
#include "maininterface.h"

namespace {

// A field's number, or false when it holds none (empty, text, NaN).
bool number(const Fl_Float_Input* in, double* value) {
    const char* text = in->value();
    char* end = nullptr;
    // strtod skips leading blanks. The check below then allows only trailing spaces, so " 12 " is
    // read as 12 while "12px" and "12,5" are refused.
    const double v = std::strtod(text, &end);
    if (end == text || !std::isfinite(v))
        return false;
    while (*end == ' ')
        ++end;
    if (*end != '\0')
        return false;
    *value = v;
    return true;
}

// Pixels from a field's value in the current unit, rounded.
long long pixelsOf(double value, int unit, int original) {
    // In percent the value is taken of the original side: 50 percent of 640 gives 320. The clamp
    // to plus or minus 1e12 keeps llround within long long; such a size is then refused by
    // askedSize.
    const double px = unit == 1 ? value * original / 100.0 : value;
    return std::llround(std::fmin(std::fmax(px, -1e12), 1e12));
}

void setNumber(Fl_Float_Input* in, double value) {
    char text[32];
    // Whole values show without decimals and others with two: 320 shows as "320", 33.333 as
    // "33.33".
    if (value == std::floor(value))
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.2f", value);
    in->value(text);
}

} // namespace

ResizeDialog::ResizeDialog(int pictureWidth, int pictureHeight) : pictureW(pictureWidth), pictureH(pictureHeight) {
    window = new Fl_Double_Window(300, 170, "Resize");
    widthInput = new Fl_Float_Input(90, 15, 100, 25, "Width");
    heightInput = new Fl_Float_Input(90, 50, 100, 25, "Height");
    unitChoice = new Fl_Choice(200, 15, 90, 25);
    unitChoice->add("pixels");
    unitChoice->add("percent");
    unitChoice->value(0);
    linkCheck = new Fl_Check_Button(90, 85, 200, 25, "Keep proportions");
    linkCheck->value(1);
    okButton = new Fl_Return_Button(90, 130, 100, 28, "Resize");
    cancelButton = new Fl_Button(200, 130, 90, 28, "Cancel");
    window->end();
    window->set_modal();
    widthInput->when(FL_WHEN_CHANGED);
    heightInput->when(FL_WHEN_CHANGED);
    widthInput->callback(fieldCb, this);
    heightInput->callback(fieldCb, this);
    unitChoice->callback(unitCb, this);
    okButton->callback(okCb, this);
    cancelButton->callback(cancelCb, this);
    window->callback(cancelCb, this); // Escape and the close button
    // The fields start at the picture's own size in pixels.
    show(pictureW, pictureH);
}

ResizeDialog::~ResizeDialog() { delete window; }

void ResizeDialog::show(double w, double h) {
    setNumber(widthInput, w);
    setNumber(heightInput, h);
}

bool ResizeDialog::askedSize(int* w, int* h) const {
    double vw = 0, vh = 0;
    if (!number(widthInput, &vw) || !number(heightInput, &vh))
        return false;
    const long long pw = pixelsOf(vw, unit, pictureW), ph = pixelsOf(vh, unit, pictureH);
    // Values below 1 are refused first, so the unsigned casts never see a negative number.
    if (pw < 1 || ph < 1 || !pixelCountAcceptable(static_cast<uint64_t>(pw), static_cast<uint64_t>(ph)))
        return false;
    *w = static_cast<int>(pw);
    *h = static_cast<int>(ph);
    return true;
}

void ResizeDialog::fieldCb(Fl_Widget* w, void* data) {
    // With the proportions kept, typing one side sets the other.
    ResizeDialog* d = static_cast<ResizeDialog*>(data);
    if (!d->linkCheck->value())
        return;
    double v = 0;
    Fl_Float_Input* edited = static_cast<Fl_Float_Input*>(w);
    if (!number(edited, &v))
        return;
    Fl_Float_Input* other = edited == d->widthInput ? d->heightInput : d->widthInput;
    if (d->unit == 1) {
        // Keeping proportions in percent means the same percentage on both sides.
        setNumber(other, v); // the same percentage
        return;
    }
    // Unit 0 with an original of 1 just rounds and clamps. The range check keeps the int cast that
    // follows in range.
    const long long px = pixelsOf(v, 0, 1);
    if (px < 1 || px > 2147483647LL)
        return;
    setNumber(other, edited == d->widthInput ? proportionalSide(static_cast<int>(px), d->pictureW, d->pictureH)
                                             : proportionalSide(static_cast<int>(px), d->pictureH, d->pictureW));
}

void ResizeDialog::unitCb(Fl_Widget*, void* data) {
    // The fields keep the size they ask for, shown in the new unit.
    ResizeDialog* d = static_cast<ResizeDialog*>(data);
    const int next = d->unitChoice->value();
    if (next == d->unit)
        return;
    double vw = 0, vh = 0;
    const bool ok = number(d->widthInput, &vw) && number(d->heightInput, &vh);
    // The conversion must use the old unit, so it runs before d->unit changes. If either field
    // cannot be read, the picture's own size is used.
    const double pw = ok ? static_cast<double>(pixelsOf(vw, d->unit, d->pictureW)) : d->pictureW;
    const double ph = ok ? static_cast<double>(pixelsOf(vh, d->unit, d->pictureH)) : d->pictureH;
    d->unit = next;
    if (next == 1)
        d->show(std::round(pw * 10000.0 / d->pictureW) / 100.0, std::round(ph * 10000.0 / d->pictureH) / 100.0);
    else
        d->show(pw, ph);
}

void ResizeDialog::okCb(Fl_Widget*, void* data) {
    ResizeDialog* d = static_cast<ResizeDialog*>(data);
    // On a refused size the window stays shown, so run() keeps waiting.
    if (!d->askedSize(&d->newWidth, &d->newHeight)) {
        showAlert("The new size is a width and a height of at least 1 pixel, within the largest picture the "
                  "editor opens.");
        return;
    }
    d->accepted = true;
    d->window->hide();
}

void ResizeDialog::cancelCb(Fl_Widget*, void* data) {
    ResizeDialog* d = static_cast<ResizeDialog*>(data);
    d->accepted = false;
    d->window->hide();
}

bool ResizeDialog::run() {
    // Reset so that a second run() does not return an earlier result.
    accepted = false;
    window->show();
    // Only okCb and cancelCb hide the window, so this loop ends exactly when one of them has set
    // accepted.
    while (window->shown())
        Fl::wait();
    return accepted;
}

// Toolkit callbacks written with their own types. The toolkit calls every
// callback as void(Fl_Widget*, void*); a function that takes its widget as
// an Fl_Button* (or its user data as a typed pointer) is reached through
// widgetCallback<function>, a function of exactly the toolkit's type that
// converts both pointers and calls it. Calling a function through a pointer
// of another type is undefined, so a cast of the function pointer is never
// a substitute.
//
//   button->callback(widgetCallback<printBoutonCallback>, this);
//   slider->callback(widgetCallback<&Brush::vSliderCb>, this);
#ifndef VELMORA_CALLBACKADAPTER_H
#define VELMORA_CALLBACKADAPTER_H

#include <FL/Fl_Widget.H>

// F is a free (or static member) function void(W*, D*), with W an Fl_Widget
// or a class derived from it and D any object type or void. The widget must
// really be a W and the user data point to a D.
template <auto F> struct WidgetCallbackAdapter;
template <class W, class D, void (*F)(W*, D*)> struct WidgetCallbackAdapter<F> {
    static void call(Fl_Widget* w, void* data) { F(static_cast<W*>(w), static_cast<D*>(data)); }
};
template <auto F> constexpr Fl_Callback* widgetCallback = &WidgetCallbackAdapter<F>::call;

#endif

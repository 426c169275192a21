// Toolkit callbacks written with their own types. The toolkit calls every
// callback as void(Fl_Widget*, void*); a function that takes its widget as
// an Fl_Button* (or its user data as a typed pointer) is wrapped here in a
// function of exactly that type, which converts both pointers and calls it.
// Calling a function through a pointer of another type is undefined, so a
// cast of the function pointer is never a substitute.
//
//   button->callback(adaptCallback<printBoutonCallback>, this);
//   slider->callback(adaptCallback<&Brush::vSliderCb>, this);
//   window->callback(memberCallback<&Editor::closeRequested>, editor);
#ifndef VELMORA_CALLBACKADAPTER_H
#define VELMORA_CALLBACKADAPTER_H

#include <FL/Fl_Widget.H>

namespace callback_detail {

template <class F> struct Signature;

template <class W, class D> struct Signature<void (*)(W*, D*)> {
    using Widget = W;
    using Data = D;
};

template <class M> struct MemberOf;

template <class C> struct MemberOf<void (C::*)()> { using Class = C; };

} // namespace callback_detail

// Calls the free (or static member) function F, of type void(W*, D*) with W
// an Fl_Widget or a class derived from it and D any object type or void,
// with the widget and the user data converted to its own types. The widget
// must really be a W and the data a D*.
template <auto F> void adaptCallback(Fl_Widget* widget, void* data) {
    using S = callback_detail::Signature<decltype(F)>;
    F(static_cast<typename S::Widget*>(widget), static_cast<typename S::Data*>(data));
}

// Calls the member function M, of type void (C::*)(), on the user data,
// which must point to a C.
template <auto M> void memberCallback(Fl_Widget*, void* data) {
    using C = typename callback_detail::MemberOf<decltype(M)>::Class;
    (static_cast<C*>(data)->*M)();
}

#endif

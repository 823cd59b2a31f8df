#ifndef ENGINE2D_WIDGET_BINDINGS_H
#define ENGINE2D_WIDGET_BINDINGS_H

// Hand-written parts of the widget bindings (web view, edit field, rich
// text, grey sprite, digest, edit boxes).

#include <string>

#include "CCEditBox.h"

namespace engine2d {

namespace bind {

// The delegate's editBoxTextChanged with the script's text; the same text
// back ("" for nil).
std::string editBoxTextChanged(extension::CCEditBoxDelegate* delegate, extension::CCEditBox* box,
                               const char* text);

} // namespace bind
} // namespace engine2d

// The generated bindings name the extension classes unqualified.
using namespace engine2d::extension;

#endif

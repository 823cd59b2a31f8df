/*
 * Passes a script's text to an edit box delegate.
 */
#include "WidgetBindings.h"

#include "CCCommon.h"

namespace engine2d {
namespace bind {

std::string editBoxTextChanged(extension::CCEditBoxDelegate* delegate, extension::CCEditBox* box,
                               const char* text)
{
    // Copied first, so the result doesn't depend on text outliving the callback.
    const std::string copy = text ? text : "";
    delegate->editBoxTextChanged(box, copy);
    return copy;
}

} // namespace bind
} // namespace engine2d

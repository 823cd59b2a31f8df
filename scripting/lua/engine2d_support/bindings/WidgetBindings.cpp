#include "WidgetBindings.h"

#include "CCCommon.h"
#include "WebView.h"

namespace engine2d {
namespace bind {

void deleteWebView(extension::WebView* view)
{
    if (!view->heldOnlyByAutoreleasePool()) {
        view->release();
    } else {
        CCLog("WebView: delete of a view that only its autorelease pool holds is ignored");
    }
}

std::string editBoxTextChanged(extension::CCEditBoxDelegate* delegate, extension::CCEditBox* box,
                               const char* text)
{
    const std::string copy = text ? text : "";
    delegate->editBoxTextChanged(box, copy);
    return copy;
}

} // namespace bind
} // namespace engine2d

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

} // namespace bind
} // namespace engine2d

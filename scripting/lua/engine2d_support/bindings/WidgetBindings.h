#ifndef ENGINE2D_WIDGET_BINDINGS_H
#define ENGINE2D_WIDGET_BINDINGS_H

// Hand-written parts of the widget bindings (web view, edit field, rich
// text, grey sprite, digest, edit boxes).

namespace engine2d {

namespace extension {
class WebView;
}

namespace bind {

// Script delete of a web view facade: gives up the reference that `new`
// made. A facade that only an autorelease pool holds (from `create`) is left
// to the pool, with a log line, so the pool never releases a freed object.
void deleteWebView(extension::WebView* view);

} // namespace bind
} // namespace engine2d

#endif

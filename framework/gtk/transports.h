// The two custom schemes and the message-handler fallback. Main thread.
#pragma once

#include <webkit2/webkit2.h>

namespace webframe::gtk {

class GtkWindowing;
class GtkWebWindow;

// Serves the asset origin from the application's asset provider.
void handle_asset_request(GtkWindowing& windowing, WebKitURISchemeRequest* request);

// Takes a page call made through the IPC scheme.
void handle_ipc_request(GtkWindowing& windowing, WebKitURISchemeRequest* request);

// Takes a page call made through the script message handler.
void handle_ipc_message(GtkWindowing& windowing, GtkWebWindow& window, JSCValue* message,
                        WebKitScriptMessageReply* reply);

}  // namespace webframe::gtk

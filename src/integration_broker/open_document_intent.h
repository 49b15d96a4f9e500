// Open-document intents: how an accepted request of the broker reaches the
// user. The broker thread keeps the id and posts the delivery to the main
// thread, which brings the main window forward (building it again when it
// was closed) and tells the pages.
//
// The id is kept as well as sent: a page that starts after the event went out
// asks for it with `get_integration_intent`.
#pragma once

#include <string>
#include <string_view>

#include "webframe/app_handle.h"
#include "webframe/status.h"

namespace tavrin {

// The event the pages receive, with the payload {"document_id": "<id>"}.
inline constexpr std::string_view kOpenDocumentEvent = "integration-open-document";

// On the broker's serving thread: stores `document_id` as the pending intent
// (replacing any earlier one; skipped when the lock is poisoned) and posts
// `deliver_open_document_intent` to the main thread. Fails with the posting
// error once the main loop takes no more tasks; the id stays stored.
webframe::Status request_open_document(const webframe::AppHandle& app, std::string document_id);

// On the main thread: unminimizes, shows and focuses the main window, or
// rebuilds it when it is gone (at the backend's origin once its port is
// known, else on the boot page), then emits kOpenDocumentEvent to every page.
// Failures are logged or ignored; the event goes out in every case.
void deliver_open_document_intent(const webframe::AppHandle& app, const std::string& document_id);

}  // namespace tavrin

// The application context: everything compiled into the host that the
// framework needs (configuration, package information, access grant,
// embedded frontend, default window icon), built once at start-up on the
// context thread and handed to the framework whole.
#pragma once

#include "embedded_assets/embedded_asset_data.h"
#include "webframe/context.h"

namespace tavrin {

// Builds the context around `table` (the generated `kEmbeddedFrontend` in the
// host), keeping only a small header for it. Has no error result: a
// compiled-in text that does not parse panics and so ends the context thread,
// which start-up turns into exit code 101.
webframe::AppContext build_application_context(const EmbeddedAssetData& table);

}  // namespace tavrin

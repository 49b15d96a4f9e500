// The four host commands of the integration, as entries of the host's
// command table. None checks the calling page's origin: the settings page
// may call them from the boot page as well as from the backend's origin, and
// the bridge's own per-origin grant is what limits them.
//
//   get_integration_status    main thread   -> {"enabled":bool,"running":bool}
//   set_integration_enabled   task          {enabled: bool} -> status, or an error text
//   get_integration_intent    main thread   -> the pending document id (taken), or null
//   install_claude_extension  main thread   -> null, or an error text
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "commands/command_table.h"
#include "webframe/status.h"

namespace tavrin {

std::vector<Command> integration_commands();

// The bundle a desktop assistant installs, relative to the resource directory.
inline constexpr const char* kClaudeExtensionBundle = "mcpb/Tavrin.mcpb";

// Opens a file with the application the system registers for its type.
using FileOpener = std::function<webframe::Status(const std::filesystem::path&)>;

// The work of install_claude_extension: hands `kClaudeExtensionBundle` under
// `resource_dir` to `open`. Fails with "The Claude Desktop extension bundle
// is not included in this build." when the file cannot be found, or with the
// opener's error.
webframe::Status install_claude_extension(const std::filesystem::path& resource_dir, const FileOpener& open);

}  // namespace tavrin

// What every route group works with: the configuration of this process, the
// database and the process-wide state.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/detection_runs.h"
#include "app/integration_token.h"
#include "app/key_loader.h"
#include "app/key_storage.h"
#include "app/model_catalog.h"
#include "app/switched_secret_store.h"
#include "app/test_switches.h"
#include "security/secret_store.h"
#include "storage/database.h"

namespace devbackend {

struct ServerConfig {
  std::string api_token;  // TAVRIN_API_TOKEN
  std::string launch_id;  // TAVRIN_NATIVE_LAUNCH_ID
  bool dev_no_auth = false;
  bool test_routes = false;
  std::filesystem::path frontend_dist;
  std::filesystem::path data_dir;
};

struct Services {
  ServerConfig config;
  // The system credential store's entries of this data directory, as the
  // test switches let it answer.
  std::shared_ptr<SwitchedSecretStore> secrets;
  // The database key's entries among them.
  std::shared_ptr<KeyStorage> keys;
  std::shared_ptr<Database> db;
  // What brings the key into use (shared with its thread, which a prompt
  // may keep past the end of the server).
  std::shared_ptr<KeyLoader> key_loader;
  TestSwitches switches;
  DetectionRuns runs;
  ModelCatalog models;
  IntegrationToken integration;
};

}  // namespace devbackend

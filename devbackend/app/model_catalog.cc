/*
 * Tracks which catalogue models read as missing, under one mutex. The set starts empty, so every
 * model reads as downloaded until SetAllMissing(true) fills it, and MarkDownloaded then removes
 * names one by one.
 */
#include "app/model_catalog.h"

namespace devbackend {

void ModelCatalog::SetAllMissing(bool missing) {
  std::lock_guard<std::mutex> lock(mu_);
  missing_.clear();
  if (missing) {
    for (const ModelInfo& m : models_) missing_.insert(m.name);
  }
}

void ModelCatalog::MarkDownloaded(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  missing_.erase(name);
}

bool ModelCatalog::IsDownloaded(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mu_);
  return missing_.count(name) == 0;
}

nlohmann::ordered_json ModelCatalog::StatusJson() const {
  std::lock_guard<std::mutex> lock(mu_);
  nlohmann::ordered_json models = nlohmann::ordered_json::object();
  double total = 0;
  for (const ModelInfo& m : models_) {
    const bool downloaded = missing_.count(m.name) == 0;
    // Only missing models count toward the total. After SetAllMissing(true) and
    // MarkDownloaded("ocr-latin") the total is 4980 - 120 = 4860.
    if (!downloaded) total += m.size_mb;
    models[m.name] = {{"downloaded", downloaded}, {"model_type", m.model_type},
                      {"size_mb", m.size_mb}};
  }
  return {{"models", models}, {"total_download_mb", total}};
}

}  // namespace devbackend

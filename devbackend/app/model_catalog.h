// The detection models the real backend downloads once. The stand-in needs
// none; it lists them so the model screens can be exercised, and reads them
// as downloaded unless the models_missing test switch says otherwise.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"

namespace devbackend {

struct ModelInfo {
  std::string name;
  std::string model_type;
  double size_mb;
};

class ModelCatalog {
 public:
  const std::vector<ModelInfo>& models() const { return models_; }
  // Makes every model read as missing (true) or present (false).
  void SetAllMissing(bool missing);
  void MarkDownloaded(const std::string& name);
  bool IsDownloaded(const std::string& name) const;
  // The ModelsStatus record: {models: {name: {downloaded, model_type,
  // size_mb}}, total_download_mb} with the size of what is missing. The
  // models keep the catalogue's order, which the download screen shows.
  nlohmann::ordered_json StatusJson() const;

 private:
  const std::vector<ModelInfo> models_ = {
      {"flair-ner-german", "ner_flair_de", 450},
      {"flair-ner-english", "ner_flair_en", 430},
      {"gliner2-multi", "ner_gliner2", 780},
      {"context-slm", "slm", 2300},
      {"context-slm-compact", "slm", 900},
      {"ocr-latin", "ocr", 120},
  };
  mutable std::mutex mu_;
  std::set<std::string> missing_;
};

}  // namespace devbackend

// The destruction certificate: a PDF that documents, from the processing
// log's entry, that a project's mapping was destroyed for good.
#pragma once

#include <string>

#include "core/error_or.h"
#include "storage/processing_log.h"

namespace devbackend {

struct CertificateFacts {
  std::string project_id;
  std::string project_name;
  LogEntry destruction;  // the mapping_destroyed entry
  ChainVerification verification;
  std::string issued_at;  // ISO time
};

ErrorOr<std::string> DestructionCertificatePdf(const CertificateFacts& facts, bool german);

}  // namespace devbackend

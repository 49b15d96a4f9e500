// The route groups of the stand-in's HTTP API, one file each. The server
// registers them in this order; a new group adds one function here and one
// line in server.cc.
#pragma once

#include "app/services.h"
#include "http/router.h"

namespace devbackend {

void RegisterHealthRoutes(Router& r, Services& s);         // health, readiness
void RegisterIntegrationRoutes(Router& r, Services& s);    // integration token
void RegisterDocumentRoutes(Router& r, Services& s);       // paste, sample, upload, get, delete, purge
void RegisterDetectionRoutes(Router& r, Services& s);      // detect stream, findings, residual risk
void RegisterAnonymizationRoutes(Router& r, Services& s);  // anonymize, export, restore
void RegisterProjectRoutes(Router& r, Services& s);        // projects, their documents and mapping
void RegisterEntityLabelRoutes(Router& r, Services& s);
void RegisterBatchRoutes(Router& r, Services& s);
void RegisterRuleRoutes(Router& r, Services& s);
void RegisterProfileRoutes(Router& r, Services& s);
void RegisterSettingsRoutes(Router& r, Services& s);       // settings, crash-reporting switch
void RegisterSecurityRoutes(Router& r, Services& s);       // database key, deletion of all data
void RegisterMappingDestructionRoutes(Router& r, Services& s);  // destroy, certificate
void RegisterProcessingLogRoutes(Router& r, Services& s);  // list, verify, export
void RegisterCrashReportRoutes(Router& r, Services& s);    // queue status, samples, reports
void RegisterModelRoutes(Router& r, Services& s);          // models status and download stream
void RegisterTestRoutes(Router& r, Services& s);           // only with --test-routes

}  // namespace devbackend

# Precompiled headers for the four targets with the most sources, of the
# library headers most of those sources include: nlohmann/json (over half of
# all sources; about four seconds to parse in a sanitizer build), GoogleTest
# and cpp-httplib. Each target parses them once instead of once per source.
# Targets with a handful of sources gain nothing: building the header costs
# what it saves.
target_precompile_headers(webframe PRIVATE <nlohmann/json.hpp>)
target_precompile_headers(webframe_tests PRIVATE <nlohmann/json.hpp> <gtest/gtest.h> <gmock/gmock.h>)
target_precompile_headers(tavrin_devbackend PRIVATE <nlohmann/json.hpp> <httplib.h> <regex>)
target_precompile_headers(devbackend_tests PRIVATE <nlohmann/json.hpp> <httplib.h> <regex> <gtest/gtest.h>)

// CSV as the stand-in reads and writes it: every record read from any text,
// written out again (with either delimiter) and read back, gives the same
// values once the formula guard is taken off.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/csv.h"
#include "property_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& record : devbackend::ParseCsv(text)) {
    for (char delimiter : {',', ';'}) {
      const auto read_back = devbackend::ParseCsv(devbackend::CsvRecord(record, delimiter));
      FUZZ_CHECK(read_back.size() == 1 && read_back[0].size() == record.size());
      for (size_t i = 0; i < record.size(); ++i)
        FUZZ_CHECK(devbackend::UnguardCsvValue(read_back[0][i]) == record[i]);
    }
  }
  return 0;
}

// The sample document: a short fictional legal letter in English or German.
#pragma once

#include <string>
#include <string_view>

namespace devbackend {

// `lang` "de" gives the German letter, anything else the English one.
std::string_view SampleLetter(std::string_view lang);

}  // namespace devbackend

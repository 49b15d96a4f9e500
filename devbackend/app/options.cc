/*
 * Turns the arguments after serve into ServeOptions by walking them left to right, and stops at
 * the first bad one with an Invalid error. Flags that take a value read it after '=' or from the
 * next argument, while bare flags refuse a value. Also builds the fixed self-check answer.
 */
#include "app/options.h"

#include <charconv>

namespace devbackend {

const char* const kUsage =
    "usage: tavrin-backend packaged-self-check\n"
    "       tavrin-backend serve [--host H] [--port P] [--dev-no-auth] [--frontend-dist DIR]\n"
    "                            [--test-routes] [--test-switches JSON]\n";

ErrorOr<ServeOptions> ParseServeArgs(const std::vector<std::string>& args,
                                     const std::filesystem::path& default_frontend_dist) {
  ServeOptions o;
  o.frontend_dist = default_frontend_dist;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    std::optional<std::string> inline_value;
    // Only arguments starting with "--" are split, and only at the first '=': "--host=a=b" gives
    // flag "--host" and value "a=b".
    if (const size_t eq = flag.find('='); eq != std::string::npos && flag.rfind("--", 0) == 0) {
      inline_value = flag.substr(eq + 1);
      flag.resize(eq);
    }
    // An inline value wins. Otherwise the next argument is taken and i is advanced past it, so the
    // loop does not read that value again as a flag.
    const auto value = [&]() -> ErrorOr<std::string> {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) return Invalid(flag + " needs a value");
      return args[++i];
    };
    if (flag == "--host") {
      o.host = TRY(value());
    } else if (flag == "--port") {
      const std::string v = TRY(value());
      int port = -1;
      auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
      // from_chars stops at the first non-digit, so "12x" leaves ptr short of the end and is
      // refused. "-1" parses but fails the range check.
      if (ec != std::errc() || ptr != v.data() + v.size() || port < 0 || port > 65535) {
        return Invalid("--port needs a number from 0 to 65535");
      }
      o.port = port;
    } else if (flag == "--dev-no-auth" && !inline_value) {
      o.dev_no_auth = true;
    } else if (flag == "--test-routes" && !inline_value) {
      o.test_routes = true;
    } else if (flag == "--frontend-dist") {
      o.frontend_dist = TRY(value());
    } else if (flag == "--test-switches") {
      Json j = Json::parse(TRY(value()), nullptr, false);
      if (j.is_discarded() || !j.is_object()) return Invalid("--test-switches needs a JSON object");
      o.test_switches = std::move(j);
    } else {
      return Invalid("unknown argument " + args[i]);
    }
  }
  return o;
}

std::string SelfCheckAnswer() {
  Json engines = Json::array();
  for (const char* engine : {"ner", "ner-r", "slm", "ocr"}) {
    engines.push_back(Json{{"engine", engine}, {"status", "ok"}});
  }
  // Keys of a JSON object are written in sorted order, which here is the
  // canonical order: engines before status, engine before status.
  return DumpJson(Json{{"engines", engines}, {"status", "ok"}});
}

}  // namespace devbackend

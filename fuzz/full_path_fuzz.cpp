// The file-name rules over arbitrary names. A name gives either a full path or error 64 or
// 68. A full path has at most 129 characters, begins with "C:\", holds no letter a to z, no
// forbidden byte, no "." or ".." component, and components of 8.3 form (at most one dot, a
// base name of 1 to 8 characters, an extension of at most 3), with no wildcard in the last.
// Turning a full path into a full path again changes nothing, and the case of the letters in
// a name never matters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/full_path.h"
#include "fuzz_check.h"

namespace {

struct Outcome {
  std::optional<std::string> path;
  std::optional<morvik::ErrorNumber> error;
};

Outcome convert(std::string_view name) {
  Outcome outcome;
  try {
    outcome.path = morvik::full_path(name);
  } catch (const morvik::RunError& e) {
    outcome.error = e.number();
  }
  return outcome;
}

bool forbidden(unsigned char c) {
  return c < 32 ||
         std::string_view("\"+,:;<=>[]|").find(static_cast<char>(c)) != std::string_view::npos;
}

void check_component(std::string_view component, bool last, const std::string& path) {
  const char* p = path.c_str();
  FUZZ_CHECK(!component.empty(), "empty component in %s", p);
  FUZZ_CHECK(component.front() != '.', "component beginning with a dot in %s", p);
  const std::size_t dot = component.find('.');
  const std::size_t base = dot == std::string_view::npos ? component.size() : dot;
  FUZZ_CHECK(base >= 1 && base <= 8, "base name of %zu characters in %s", base, p);
  if (dot != std::string_view::npos) {
    const std::string_view extension = component.substr(dot + 1);
    FUZZ_CHECK(extension.find('.') == std::string_view::npos, "second dot in %s", p);
    FUZZ_CHECK(extension.size() <= 3, "extension of %zu characters in %s", extension.size(), p);
  }
  if (last) {
    FUZZ_CHECK(component.find_first_of("*?") == std::string_view::npos,
               "wildcard in the last component of %s", p);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;  // Open refuses the empty name before these rules
  const std::string name(reinterpret_cast<const char*>(data), size);
  const Outcome outcome = convert(name);

  std::string upper = name;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const Outcome folded = convert(upper);
  FUZZ_CHECK(folded.error == outcome.error && folded.path == outcome.path,
             "the upper-cased name gives another result");

  if (!outcome.path) {
    FUZZ_CHECK(outcome.error == morvik::ErrorNumber::bad_file_name ||
                   outcome.error == morvik::ErrorNumber::device_unavailable,
               "error %d", morvik::error_code(*outcome.error));
    return 0;
  }
  const std::string& path = *outcome.path;
  const char* p = path.c_str();
  FUZZ_CHECK(path.size() <= 129, "full path of %zu characters", path.size());
  FUZZ_CHECK(path.rfind("C:\\", 0) == 0, "full path %s", p);
  for (std::size_t i = 3; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    FUZZ_CHECK(!(c >= 'a' && c <= 'z'), "lower-case letter in %s", p);
    FUZZ_CHECK(!forbidden(c), "forbidden byte %d in %s", c, p);
  }
  std::size_t start = 3;
  while (start < path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    const bool last = end == std::string::npos;
    if (last) end = path.size();
    check_component(std::string_view(path).substr(start, end - start), last, path);
    start = end + 1;
    FUZZ_CHECK(!(last == false && start == path.size()), "separator at the end of %s", p);
  }

  const Outcome again = convert(path);
  FUZZ_CHECK(again.path == outcome.path, "the full path %s is not its own full path", p);
  return 0;
}

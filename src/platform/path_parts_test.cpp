#include "platform/path_parts.h"

#include <gtest/gtest.h>

namespace morvik {
namespace {

TEST(PathParts, AFullPathOfDriveCSplitsAtEverySeparator) {
  struct Case {
    const char* path;
    std::optional<std::vector<std::string>> components;
  };
  const Case cases[] = {
      {"C:\\MORVIK\\ABC.TXT", std::vector<std::string>{"MORVIK", "ABC.TXT"}},
      {"C:/MORVIK/ABC.TXT", std::vector<std::string>{"MORVIK", "ABC.TXT"}},
      {"C:\\\\A//B\\/C\\", std::vector<std::string>{"A", "B", "C"}},
      {"C:\\", std::vector<std::string>{}},
      {"C:\\..\\A\\.", std::vector<std::string>{"..", "A", "."}},
      {"C:\\Pr\xC3\xA9s \x82", std::vector<std::string>{"Pr\xC3\xA9s \x82"}},
      {"C:", std::nullopt},
      {"C:ABC.TXT", std::nullopt},
      {"D:\\ABC.TXT", std::nullopt},
      {"c:\\ABC.TXT", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(split_full_path(c.path), c.components) << c.path;
}

TEST(PathParts, ComponentsInTheSystemsOwnCharacters) {
  EXPECT_EQ(path_components(std::wstring_view(L"A\\\x00E9t\x00E9/B")),
            (std::vector<std::wstring>{L"A", L"\x00E9t\x00E9", L"B"}));
  EXPECT_EQ(drive_c_rest("C:\\A\\B"), std::optional<std::string_view>("A\\B"));
}

}  // namespace
}  // namespace morvik

#include "files/full_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/run_error_matchers.h"

namespace morvik {
namespace {

struct Case {
  std::string name;
  std::string full;  // the expected full path, when there is no error
  std::optional<ErrorNumber> error = std::nullopt;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << '"' << c.name << '"'; }

// The error number raised for the name, or nothing with the full path in full.
std::optional<ErrorNumber> error_for(const std::string& name, std::string& full) {
  return testing::error_of([&] { full = full_path(name); });
}

void check(const Case& c) {
  std::string full;
  std::optional<ErrorNumber> error = error_for(c.name, full);
  if (!c.error) {
    EXPECT_EQ(error, std::nullopt) << c;
    EXPECT_EQ(full, c.full) << c;
  } else {
    EXPECT_EQ(error, c.error) << c << " gave " << full;
  }
}

constexpr ErrorNumber bad = ErrorNumber::bad_file_name;
constexpr ErrorNumber unavailable = ErrorNumber::device_unavailable;

TEST(FullPath, NamesOfTheTool) {
  for (const Case& c : std::vector<Case>{
           {"FLIST.DAT", "C:\\FLIST.DAT"},
           {"MORVIK\\AB1.TXT", "C:\\MORVIK\\AB1.TXT"},
           {"MORVIK\\ab1.TXT", "C:\\MORVIK\\AB1.TXT"},
           {"morvik\\abcdefgh.csv", "C:\\MORVIK\\ABCDEFGH.CSV"},  // 8 characters
           {"MORVIK\\ABCDEFGHI.TXT", "", bad},                    // 9: inserted dot + ".TXT"
           {"MORVIK\\.TXT", "", bad},                             // empty base name
           {"MORVIK\\A.B.TXT", "", bad},                          // base name with a dot
           {"MORVIK\\A B.TXT", "C:\\MORVIK\\A B.TXT"},
           {"FLIST.DATA", "C:\\FLIST.DAT"},
       }) {
    check(c);
  }
}

TEST(FullPath, DrivesRootAndSeparators) {
  for (const Case& c : std::vector<Case>{
           {"C:FLIST.DAT", "C:\\FLIST.DAT"},
           {"c:\\flist.dat", "C:\\FLIST.DAT"},
           {"\\FLIST.DAT", "C:\\FLIST.DAT"},
           {"/FLIST.DAT", "C:\\FLIST.DAT"},  // the first separator is always a backslash
           {"C:/MORVIK/ABC.TXT", "C:\\MORVIK/ABC.TXT"},
           {"A/B\\C", "C:\\A/B\\C"},  // later separators are copied as typed
           {"A\\\\B", "C:\\A\\B"},    // an empty component is not kept
           {"MORVIK\\", "C:\\MORVIK"},
           {"C:", "C:\\"},
           {"D:FLIST.DAT", "", unavailable},
           {"d:\\", "", unavailable},
           {"1:X", "", unavailable},
           {"D:<", "", unavailable},  // the drive is refused before the rest is looked at
       }) {
    check(c);
  }
}

TEST(FullPath, DotComponents) {
  for (const Case& c : std::vector<Case>{
           {".", "C:\\"},
           {".\\FLIST.DAT", "C:\\FLIST.DAT"},
           {"MORVIK\\.\\ABC.TXT", "C:\\MORVIK\\ABC.TXT"},
           {"MORVIK\\..\\FLIST.DAT", "C:\\FLIST.DAT"},
           {"A\\B/..\\C", "C:\\A\\C"},
           {"A\\B\\..", "C:\\A"},
           {"..", "", bad},
           {"..\\FLIST.DAT", "", bad},
           {"MORVIK\\..\\..\\FLIST.DAT", "", bad},
           {"C:\\..", "", bad},
           {"...", "", bad},
           {".A", "", bad},
           {"..A", "", bad},
           {"A\\...\\B", "", bad},
       }) {
    check(c);
  }
}

TEST(FullPath, EightDotThreeNames) {
  for (const Case& c : std::vector<Case>{
           {"ABCDEFGH", "C:\\ABCDEFGH"},
           {"ABCDEFGHI", "C:\\ABCDEFGH.I"},
           {"ABCDEFGHIJKLMN", "C:\\ABCDEFGH.IJK"},
           {"ABCDEFGHIJK\\X", "C:\\ABCDEFGH.IJK\\X"},
           {"A.BCDEF", "C:\\A.BCD"},
           {"A.", "C:\\A."},
           {"A.B.C", "", bad},
           {"A..B", "", bad},
           {"ABCDEFGHI.T", "", bad},
           {"A.BCDE.F", "", bad},  // the second dot counts even where characters are cut
       }) {
    check(c);
  }
}

TEST(FullPath, CharacterRules) {
  for (const Case& c : std::vector<Case>{
           {"abc xyz", "C:\\ABC XYZ"},
           {"\xe4\xe9z\x7f~!", "C:\\\xe4\xe9Z\x7f~!"},  // only a to z change
           {"A*\\B", "C:\\A*\\B"},                      // wildcards in a folder are kept
           {"A*.TXT", "", bad},
           {"MORVIK\\AB?", "", bad},
           {"MORVIK\\A.BCD*", "", bad},  // typed, even though the extension cuts it off
           {"A*\\", "", bad},            // A* is the last component
       }) {
    check(c);
  }
  for (char forbidden : std::string("\"+,:;<=>[]|\x01\x1f\t")) {
    check({std::string("AB") + forbidden + "C", "", bad});  // "A:" would be a drive
  }
  check({std::string("A\0B", 3), "", bad});
}

TEST(FullPath, DeviceNames) {
  for (const char* device : {"KYBD:", "SCRN:", "CONS:", "COM1:", "COM2:", "LPT1:", "LPT2:", "LPT3:",
                             "PIPE:", "lpt1:", "Cons:X"}) {
    check({device, "", unavailable});
  }
  for (const Case& c : std::vector<Case>{
           {"LPT1", "C:\\LPT1"},
           {"lpt1.txt", "C:\\LPT1.TXT"},
           {"COM3:", "", bad},  // no device: a colon in a name
           {"LPT1X:", "", bad},
       }) {
    check(c);
  }
}

TEST(FullPath, LengthLimitCountsFromTheRoot) {
  std::string nine_folders;
  for (int i = 0; i < 9; ++i) nine_folders += "ABCDEFGH.TXT\\";
  const std::string at_limit = nine_folders + "ABCDE.TXT";  // "C:\" + 126 characters
  std::string full;
  ASSERT_FALSE(error_for(at_limit, full));
  EXPECT_EQ(full.size(), 129u);
  EXPECT_EQ(full, "C:\\" + at_limit);
  check({"C:\\" + at_limit, "C:\\" + at_limit});
  check({nine_folders + "ABCDEF.TXT", "", bad});            // 130
  check({nine_folders + "ABCDE.TXTX", "C:\\" + at_limit});  // the cut character never counts
  // Lower case and dot components do not change the length of what is kept.
  check({"x\\..\\" + nine_folders + "abcde.txt", "C:\\" + at_limit});
}

TEST(FullPath, ErrorCarriesTheCallersPlace) {
  const Place place("caller.cpp", 42);
  const std::optional<RunError> unavailable_error =
      testing::raised_by([&] { full_path("D:X", place); });
  ASSERT_TRUE(unavailable_error) << "no error";
  EXPECT_EQ(unavailable_error->number(), unavailable);
  EXPECT_STREQ(unavailable_error->place().file(), "caller.cpp");
  EXPECT_EQ(unavailable_error->place().line(), 42u);
  const std::optional<RunError> bad_error = testing::raised_by([&] { full_path("A<B", place); });
  ASSERT_TRUE(bad_error) << "no error";
  EXPECT_EQ(bad_error->number(), bad);
  EXPECT_EQ(bad_error->place().line(), 42u);
}

}  // namespace
}  // namespace morvik

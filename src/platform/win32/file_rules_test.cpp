#include "platform/win32/file_rules.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvik::win32 {
namespace {

TEST(WindowsName, Utf8WhereTheBytesAreUtf8AndCodePage437Elsewhere) {
  struct Case {
    const char* what;
    std::string bytes;
    std::wstring name;
  };
  for (const Case& c : std::vector<Case>{
           {"plain ASCII", "MORVIK\\ABC.TXT", L"MORVIK\\ABC.TXT"},
           {"e acute in UTF-8", "\xc3\xa9.TXT", L"\u00e9.TXT"},
           {"e acute in code page 437", "\x82.TXT", L"\u00e9.TXT"},
           {"UTF-8 of three bytes", "\xe2\x82\xac", L"\u20ac"},
           {"UTF-8 beyond the BMP", "\xf0\x9f\x98\x80", L"\U0001f600"},
           {"UTF-8 among ASCII folders",
            "MORVIK\\\xc3\x9c"
            "BER.TXT",
            L"MORVIK\\\u00dcBER.TXT"},
           // Not UTF-8: each byte is its code page 437 glyph.
           {"lead byte without its continuation", "\xc3.TXT", L"\u251c.TXT"},
           {"continuation without a lead byte", "\xa9\x82", L"\u2310\u00e9"},
           {"cut-off sequence at the end", "AB\xe2\x82", L"AB\u0393\u00e9"},
           {"overlong form of a slash", "\xc0\xaf", L"\u2514\u00bb"},
           {"UTF-8 form of a surrogate", "\xed\xa0\x80", L"\u03c6\u00e1\u00c7"},
           {"beyond U+10FFFF", "\xf4\x90\x80\x80", L"\u2320\u00c9\u00c7\u00c7"},
           {"one bad byte spoils the rest", "\xc3\xa9\xff", L"\u251c\u2310\u00a0"},
       }) {
    EXPECT_EQ(windows_name(c.bytes), c.name) << c.what;
  }
}

TEST(IsLink, OnlyNameSurrogatesAreLinks) {
  constexpr DWORD reparse = FILE_ATTRIBUTE_REPARSE_POINT;
  // Attributes of cloud files that the toolchain's headers do not name.
  constexpr DWORD pinned_attribute = 0x00080000;
  constexpr DWORD recall_on_data_access = 0x00400000;
  // Attributes a synced cloud file has, and one that is only a placeholder.
  constexpr DWORD pinned = FILE_ATTRIBUTE_ARCHIVE | reparse | pinned_attribute;
  constexpr DWORD placeholder = FILE_ATTRIBUTE_ARCHIVE | reparse | FILE_ATTRIBUTE_OFFLINE |
                                recall_on_data_access;
  struct Case {
    const char* what;
    DWORD attributes;
    DWORD tag;
    bool link;
  };
  for (const Case& c : std::vector<Case>{
           {"plain file", FILE_ATTRIBUTE_ARCHIVE, 0, false},
           {"plain folder", FILE_ATTRIBUTE_DIRECTORY, 0, false},
           {"symbolic link to a file", FILE_ATTRIBUTE_ARCHIVE | reparse, IO_REPARSE_TAG_SYMLINK,
            true},
           {"symbolic link to a folder", FILE_ATTRIBUTE_DIRECTORY | reparse, IO_REPARSE_TAG_SYMLINK,
            true},
           {"junction or mount point", FILE_ATTRIBUTE_DIRECTORY | reparse,
            IO_REPARSE_TAG_MOUNT_POINT, true},
           {"WSL symbolic link", FILE_ATTRIBUTE_ARCHIVE | reparse, 0xA000001D, true},
           {"global reparse link", FILE_ATTRIBUTE_ARCHIVE | reparse, IO_REPARSE_TAG_GLOBAL_REPARSE,
            true},
           {"synced cloud file", pinned, IO_REPARSE_TAG_CLOUD_3, false},
           {"cloud placeholder not yet fetched", placeholder, IO_REPARSE_TAG_CLOUD, false},
           {"cloud placeholder of another provider", placeholder, IO_REPARSE_TAG_CLOUD_F, false},
           {"cloud folder", FILE_ATTRIBUTE_DIRECTORY | reparse, IO_REPARSE_TAG_CLOUD_1, false},
           {"OneDrive file", FILE_ATTRIBUTE_ARCHIVE | reparse, IO_REPARSE_TAG_ONEDRIVE, false},
           {"deduplicated file", FILE_ATTRIBUTE_ARCHIVE | reparse | FILE_ATTRIBUTE_SPARSE_FILE,
            IO_REPARSE_TAG_DEDUP, false},
           {"single-instance store file", FILE_ATTRIBUTE_ARCHIVE | reparse, IO_REPARSE_TAG_SIS,
            false},
           {"compressed system file", FILE_ATTRIBUTE_ARCHIVE | reparse, IO_REPARSE_TAG_WOF, false},
           {"storage sync file", FILE_ATTRIBUTE_ARCHIVE | reparse | FILE_ATTRIBUTE_OFFLINE,
            IO_REPARSE_TAG_STORAGE_SYNC, false},
           {"hierarchical storage file", FILE_ATTRIBUTE_ARCHIVE | reparse, IO_REPARSE_TAG_HSM,
            false},
           {"app execution alias", FILE_ATTRIBUTE_ARCHIVE | reparse, IO_REPARSE_TAG_APPEXECLINK,
            false},
           {"a socket's file", FILE_ATTRIBUTE_ARCHIVE | reparse, IO_REPARSE_TAG_AF_UNIX, false},
           {"a link's tag without the attribute", FILE_ATTRIBUTE_ARCHIVE, IO_REPARSE_TAG_SYMLINK,
            false},
           {"a reparse point of no tag (Wine's view of a host link)",
            FILE_ATTRIBUTE_DIRECTORY | reparse, 0, false},
       }) {
    EXPECT_EQ(is_link(c.attributes, c.tag), c.link) << c.what;
  }
}

std::string fs_name(const wchar_t* name) {
  std::string narrow;
  for (const wchar_t* c = name; *c != 0; ++c) narrow.push_back(static_cast<char>(*c));
  return narrow;
}

// The name chosen from a folder's listing, as in a folder with case-sensitive names.
TEST(MatchingName, ExactFirstElseTheSmallestThatFoldsAlike) {
  struct Case {
    const char* what;
    std::wstring component;
    std::vector<std::wstring> names;
    std::optional<std::wstring> chosen;
  };
  for (const Case& c : std::vector<Case>{
           {"exact spelling", L"ACME.TXT", {L"other.txt", L"ACME.TXT"}, L"ACME.TXT"},
           {"differing case", L"ACME.TXT", {L"other.txt", L"acme.txt"}, L"acme.txt"},
           {"no such name", L"ACME.TXT", {L"acme.csv", L"acme.txt.bak", L"acm.txt"}, std::nullopt},
           {"empty folder", L"ACME.TXT", {}, std::nullopt},
           // Two names differing only by case: the exact one wherever it stands, else the
           // smallest, as its UTF-8 bytes sort (Linux chooses so).
           {"exact among names alike",
            L"ACME.TXT",
            {L"acme.txt", L"ACME.TXT", L"Acme.txt"},
            L"ACME.TXT"},
           {"smallest of names alike",
            L"ACME.TXT",
            {L"acme.txt", L"aCME.txt", L"Acme.txt"},
            L"Acme.txt"},
           {"order of the listing does not matter",
            L"ACME.TXT",
            {L"Acme.txt", L"acme.txt", L"aCME.txt"},
            L"Acme.txt"},
           // Beyond ASCII, Windows folds one character for one, by its own table.
           {"e acute in either case",
            L"\u00c9T\u00c9.TXT",
            {L"\u00e9t\u00e9.txt"},
            L"\u00e9t\u00e9.txt"},
           {"Cyrillic in either case",
            L"\u0414\u0410\u0422\u0410.TXT",
            {L"\u0434\u0430\u0442\u0430.txt"},
            L"\u0434\u0430\u0442\u0430.txt"},
           {"full-width letters in either case", L"\uff21.TXT", {L"\uff41.txt"}, L"\uff41.txt"},
           {"sharp s is no SS", L"STRASSE.TXT", {L"stra\u00dfe.txt"}, std::nullopt},
           {"the Kelvin sign is no K", L"K.TXT", {L"\u212a.txt"}, std::nullopt},
           {"e acute is no plain e", L"ETE.TXT", {L"\u00e9t\u00e9.txt"}, std::nullopt},
           {"smallest by code point, E acute below e acute",
            L"\u00e9.TXT",
            {L"\u00e9.txt", L"\u00c9.txt"},
            L"\u00c9.txt"},
       }) {
    EXPECT_EQ(matching_name(c.component, c.names), c.chosen) << c.what;
  }
}

TEST(AlwaysFoldsCase, OnlyTheFatFamily) {
  for (const wchar_t* name : {L"FAT", L"FAT32", L"exFAT", L"EXFAT", L"fat16"}) {
    EXPECT_TRUE(always_folds_case(name)) << fs_name(name);
  }
  // NTFS and ReFS folders may be made case-sensitive; a share's server and Wine's host may
  // hold any names.
  for (const wchar_t* name : {L"NTFS", L"ReFS", L"CSVFS", L"NFS", L"", L"FAT32X", L"FA"}) {
    EXPECT_FALSE(always_folds_case(name)) << fs_name(name);
  }
}

// Which file a handle is on, from the three kinds of answer a volume may give.
TEST(FileKey, TheLongIdWhereGivenElseTheIndexElseNone) {
  const std::array<std::uint8_t, 16> refs_id{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // NTFS gives its 64-bit index in the low bytes of the long id.
  const std::array<std::uint8_t, 16> ntfs_id{0x2a, 0, 0, 0, 0, 0, 0x07, 0};
  const std::array<std::uint8_t, 16> index_bytes{0x2a, 0, 0, 0, 0, 0, 0x07, 0};
  const std::array<std::uint8_t, 16> zero{};
  struct Case {
    const char* what;
    std::optional<ExtendedFileId> extended;
    std::optional<FileIndex> index;
    std::optional<FileKey> key;
  };
  for (const Case& c : std::vector<Case>{
           {"ReFS: the 128-bit id and the 64-bit serial",
            ExtendedFileId{0x1122334455667788, refs_id}, FileIndex{0x55667788, 0x0807060504030201},
            FileKey{true, 0x1122334455667788, refs_id}},
           {"NTFS: its index as a long id", ExtendedFileId{0x99, ntfs_id},
            FileIndex{0x99, 0x00070000'0000002a}, FileKey{true, 0x99, ntfs_id}},
           {"no FileIdInfo: the 64-bit index and the 32-bit serial", std::nullopt,
            FileIndex{0x5a000000, 0x00070000'0000002a}, FileKey{false, 0x5a000000, index_bytes}},
           {"a long id of 0: the index", ExtendedFileId{0x99, zero},
            FileIndex{0x5a000000, 0x00070000'0000002a}, FileKey{false, 0x5a000000, index_bytes}},
           {"a redirector with neither: no index given", std::nullopt, FileIndex{0x12345678, 0},
            std::nullopt},
           {"a redirector with neither: an index of all ones", ExtendedFileId{0x12345678, zero},
            FileIndex{0x12345678, ~std::uint64_t{0}}, std::nullopt},
           {"no answer at all", std::nullopt, std::nullopt, std::nullopt},
       }) {
    EXPECT_EQ(file_key(c.extended, c.index), c.key) << c.what;
  }
  // Two files of one ReFS volume whose 64-bit ids would be alike are told apart.
  std::array<std::uint8_t, 16> other_id = refs_id;
  other_id[15] = 0x77;
  EXPECT_NE(file_key(ExtendedFileId{1, refs_id}, FileIndex{1, 5}),
            file_key(ExtendedFileId{1, other_id}, FileIndex{1, 5}));
  // An index never equals a long id with the same bytes.
  EXPECT_NE(file_key(ExtendedFileId{0x99, ntfs_id}, std::nullopt),
            file_key(std::nullopt, FileIndex{0x99, 0x00070000'0000002a}));
}

}  // namespace
}  // namespace morvik::win32

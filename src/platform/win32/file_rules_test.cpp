#include "platform/win32/file_rules.h"

#include <windows.h>

#include <gtest/gtest.h>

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
           {"UTF-8 among ASCII folders", "MORVIK\\\xc3\x9c" "BER.TXT", L"MORVIK\\\u00dcBER.TXT"},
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
           {"symbolic link to a folder", FILE_ATTRIBUTE_DIRECTORY | reparse,
            IO_REPARSE_TAG_SYMLINK, true},
           {"junction or mount point", FILE_ATTRIBUTE_DIRECTORY | reparse,
            IO_REPARSE_TAG_MOUNT_POINT, true},
           {"WSL symbolic link", FILE_ATTRIBUTE_ARCHIVE | reparse, 0xA000001D, true},
           {"global reparse link", FILE_ATTRIBUTE_ARCHIVE | reparse,
            IO_REPARSE_TAG_GLOBAL_REPARSE, true},
           {"synced cloud file", pinned, IO_REPARSE_TAG_CLOUD_3, false},
           {"cloud placeholder not yet fetched", placeholder, IO_REPARSE_TAG_CLOUD, false},
           {"cloud placeholder of another provider", placeholder, IO_REPARSE_TAG_CLOUD_F, false},
           {"cloud folder", FILE_ATTRIBUTE_DIRECTORY | reparse, IO_REPARSE_TAG_CLOUD_1, false},
           {"OneDrive file", FILE_ATTRIBUTE_ARCHIVE | reparse, IO_REPARSE_TAG_ONEDRIVE, false},
           {"deduplicated file", FILE_ATTRIBUTE_ARCHIVE | reparse | FILE_ATTRIBUTE_SPARSE_FILE,
            IO_REPARSE_TAG_DEDUP, false},
           {"single-instance store file", FILE_ATTRIBUTE_ARCHIVE | reparse, IO_REPARSE_TAG_SIS,
            false},
           {"compressed system file", FILE_ATTRIBUTE_ARCHIVE | reparse, IO_REPARSE_TAG_WOF,
            false},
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

}  // namespace
}  // namespace morvik::win32

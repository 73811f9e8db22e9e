#include "platform/win32/file_rules.h"

#include <windows.h>

#include "keyboard/cp437.h"

namespace morvik::win32 {

namespace {

// Errors that the toolchain's headers do not name: a cloud file whose sync provider is not
// running, and a disk quota used up.
constexpr unsigned long error_cloud_file_provider_not_running = 362;
constexpr unsigned long error_disk_quota_exceeded = 1295;

}  // namespace

std::wstring windows_name(std::string_view bytes) {
  bool beyond_ascii = false;
  for (char c : bytes) beyond_ascii = beyond_ascii || static_cast<unsigned char>(c) > 127;
  if (beyond_ascii) {
    // The system's own decoder refuses what is not well-formed UTF-8 (a lone or cut-off
    // sequence, an overlong form, a surrogate).
    const int length = static_cast<int>(bytes.size());
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (size > 0) {
      std::wstring name(static_cast<std::size_t>(size), L'\0');
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), length, name.data(), size);
      return name;
    }
  }
  std::wstring name;
  name.reserve(bytes.size());
  // Every glyph of the code page lies in the Basic Multilingual Plane: one UTF-16 unit.
  for (char c : bytes) {
    name.push_back(static_cast<wchar_t>(cp437::to_unicode(static_cast<std::uint8_t>(c))));
  }
  return name;
}

bool is_link(unsigned long attributes, unsigned long reparse_tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         IsReparseTagNameSurrogate(reparse_tag) != 0;
}

std::optional<std::wstring> matching_name(std::wstring_view component,
                                          const std::vector<std::wstring>& names) {
  const std::wstring* best = nullptr;
  for (const std::wstring& name : names) {
    if (name == component) return name;
    // The system's comparison without regard to case upper-cases each character by its own
    // table, the one the file systems fold names with.
    if (CompareStringOrdinal(name.data(), static_cast<int>(name.size()), component.data(),
                             static_cast<int>(component.size()), TRUE) != CSTR_EQUAL) {
      continue;
    }
    // Names that fold alike hold the same surrogates at the same places, so UTF-16 order is
    // code point order among them.
    if (best == nullptr || name < *best) best = &name;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

bool always_folds_case(std::wstring_view file_system) {
  for (const wchar_t* name : {L"FAT", L"FAT12", L"FAT16", L"FAT32", L"exFAT"}) {
    if (CompareStringOrdinal(file_system.data(), static_cast<int>(file_system.size()), name, -1,
                             TRUE) == CSTR_EQUAL) {
      return true;
    }
  }
  return false;
}

std::optional<FileKey> file_key(const std::optional<ExtendedFileId>& extended,
                                const std::optional<FileIndex>& index) {
  constexpr std::array<std::uint8_t, 16> none{};
  if (extended && extended->id != none) return FileKey{true, extended->volume, extended->id};
  if (index && index->index != 0 && index->index != ~std::uint64_t{0}) {
    FileKey key{false, index->volume, {}};
    for (int i = 0; i < 8; ++i) key.id[i] = static_cast<std::uint8_t>(index->index >> (8 * i));
    return key;
  }
  return std::nullopt;
}

FsFailure open_failure(unsigned long error, bool last) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_NO_MORE_FILES:  // a search for the name that found nothing
    // A name Windows cannot hold (such as "A*" for a folder): no such file can exist.
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return last ? FsFailure::file_not_found : FsFailure::path_not_found;

    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_FILENAME_EXCED_RANGE:  // a path too long for the volume, as DOS said
    case ERROR_BAD_NETPATH:           // a share or its server that is not there
    case ERROR_BAD_NET_NAME: return FsFailure::path_not_found;

    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NO_SYSTEM_RESOURCES:  // no handle to be had
      return FsFailure::too_many_files;

    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:  // another program has the file mapped
      return FsFailure::lock_violation;

    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_DELETE_PENDING:
    // A reparse point that cannot be followed, a loop of links, a cloud file that cannot be
    // fetched or whose provider is not running, a file kept offline.
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
    case error_cloud_file_provider_not_running:
    case ERROR_FILE_OFFLINE:
    // A drive without its medium, a device or a share gone, a network that fails.
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETWORK_UNREACHABLE:
    // A name held by something the look-up could not use: a link whose target is missing,
    // or another file's short name.
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return FsFailure::access_denied;

    // No room for a new directory entry.
    case ERROR_CANNOT_MAKE:
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case error_disk_quota_exceeded: return FsFailure::directory_full;

    default: return FsFailure::other;
  }
}

FsFailure io_failure(unsigned long error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED: return FsFailure::access_denied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return FsFailure::lock_violation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case error_disk_quota_exceeded: return FsFailure::no_space;
    // Every other failure of a read or write (a medium or a share gone, a bad sector, a cloud
    // file that cannot be fetched) is a failed read or write.
    default: return FsFailure::other;
  }
}

}  // namespace morvik::win32

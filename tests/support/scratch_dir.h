// Folders of files on the disk for the tests of both systems: Folder reads and writes the files
// below a folder, ScratchDir is a new folder below the temporary folder that is removed, with
// everything in it, when it goes.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace morvik::testing {

namespace fs = std::filesystem;

// The files below a folder, named with '/' between components on both systems.
class Folder {
 public:
  explicit Folder(fs::path path) : path_(std::move(path)) {}

  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& name) const { return path_ / fs::path(name).make_preferred(); }

  // Writes a file, making its folders as needed; throws when it cannot.
  void write(const fs::path& name, std::string_view bytes) const;
  // The bytes of a file; throws when it cannot be read.
  std::string read(const fs::path& name) const;
  // The bytes of a file, or nullopt when there is no such regular file.
  std::optional<std::string> read_if_present(const fs::path& name) const;
  bool exists(const fs::path& name) const;
  // The names in a folder below this one, as they are spelled on the disk.
  std::set<fs::path::string_type> names(const fs::path& folder = {}) const;

 private:
  fs::path path_;
};

class ScratchDir : public Folder {
 public:
  ScratchDir() : Folder(make()) {}
  ~ScratchDir() { remove(path()); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

 private:
  // Each system's own: a folder of a new name, and its removal with all it holds, also what a
  // test made read-only or unreachable.
  static fs::path make();
  static void remove(const fs::path& folder);
};

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view bytes);

}  // namespace morvik::testing

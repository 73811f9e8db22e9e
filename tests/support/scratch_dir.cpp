#include "support/scratch_dir.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace morvik::testing {

void Folder::write(const fs::path& name, std::string_view bytes) const {
  write_file(*this / name, bytes);
}

std::string Folder::read(const fs::path& name) const { return read_file(*this / name); }

std::optional<std::string> Folder::read_if_present(const fs::path& name) const {
  if (!fs::is_regular_file(*this / name)) return std::nullopt;
  return read(name);
}

bool Folder::exists(const fs::path& name) const { return fs::exists(*this / name); }

std::set<fs::path::string_type> Folder::names(const fs::path& folder) const {
  std::set<fs::path::string_type> found;
  for (const auto& entry : fs::directory_iterator(*this / folder)) {
    found.insert(entry.path().filename().native());
  }
  return found;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace morvik::testing

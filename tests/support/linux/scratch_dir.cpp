#include "support/scratch_dir.h"

#include <stdlib.h>

#include <stdexcept>

namespace morvik::testing {

fs::path ScratchDir::make() {
  std::string pattern = (fs::temp_directory_path() / "morvik-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void ScratchDir::remove(const fs::path& folder) {
  std::error_code ignored;
  // Everything made writable and searchable again, so that a test that took rights away still
  // leaves nothing behind.
  for (auto it = fs::recursive_directory_iterator(folder, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(folder, ignored);
}

}  // namespace morvik::testing

// Functions of a system library loaded when first needed rather than imported, so that the
// program's import table does not bring the library, and what it loads in turn, into every run.
#pragma once

#include <windows.h>

namespace morvik {

// Finds a library's functions by name, noting whether every one was there.
class FunctionFinder {
 public:
  explicit FunctionFinder(HMODULE library) : library_(library) {}

  template <typename Function>
  void operator()(const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library_, name)));
    complete_ = complete_ && function != nullptr;
  }
  bool complete() const { return complete_; }

 private:
  HMODULE library_;
  bool complete_ = true;
};

// Loads the library name from System32 (never from the program's or the current folder) and
// fills a table of its functions with fill(finder, table). The library stays loaded for the
// rest of the process. Null when the library or one of the functions is missing. Called once
// for each kind of table: the table is a static of its own.
template <typename Table, typename Fill>
const Table* load_system_functions(const wchar_t* name, Fill fill) {
  HMODULE library = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) return nullptr;
  static Table table;
  FunctionFinder find(library);
  fill(find, table);
  return find.complete() ? &table : nullptr;
}

}  // namespace morvik

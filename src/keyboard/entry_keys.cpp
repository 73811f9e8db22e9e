/*
 * Turns a terminal entry's key capabilities into byte strings paired with keystrokes, which
 * KeyDecoder tries before its own fixed sequences. One table, built on first use, ties capability
 * names to keystrokes, and both public functions read it. entry_keys walks that table, looks each
 * name up in the caller's map, and keeps a string only if it passes takeable and no earlier row
 * has claimed it. The order of rows is therefore the order of precedence.
 */
#include "keyboard/entry_keys.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "keyboard/keys.h"
#include "keyboard/scan_codes.h"

namespace morvik {

namespace {

using pc_scan::Key;

struct Named {
  std::string name;
  Keystroke key;
};

// Character 0 marks a key that types nothing; the scan code alone tells which key it is.
Keystroke special(Key key, int modifiers) { return Keystroke{0, pc_scan::scan_of(key, modifiers)}; }

// Every key capability taken, in the order in which they win over each other: Delete first.
std::vector<Named> make_table() {
  std::vector<Named> table;
  table.push_back({"kdch1", special(Key::del, 0)});
  table.push_back({"kbs", Keystroke{keys::backspace, 0}});
  const std::pair<const char*, Key> plain[] = {{"kcub1", Key::left},   {"kcuf1", Key::right},
                                               {"kcuu1", Key::up},     {"kcud1", Key::down},
                                               {"khome", Key::home},   {"kend", Key::end},
                                               {"kich1", Key::insert}, {"knp", Key::page_down},
                                               {"kpp", Key::page_up},  {"kb2", Key::center}};
  for (const auto& [name, key] : plain) table.push_back({name, special(key, 0)});
  for (int n = 1; n <= 12; ++n) {
    table.push_back({"kf" + std::to_string(n), special(pc_scan::function_key(n), 0)});
  }
  table.push_back({"kcbt", Keystroke{0, pc_scan::shift_tab}});
  // The shifted forms of the standard names.
  const std::pair<const char*, Key> shifted[] = {{"kLFT", Key::left},      {"kRIT", Key::right},
                                                 {"kri", Key::up},         {"kind", Key::down},
                                                 {"kHOM", Key::home},      {"kEND", Key::end},
                                                 {"kIC", Key::insert},     {"kDC", Key::del},
                                                 {"kNXT", Key::page_down}, {"kPRV", Key::page_up}};
  for (const auto& [name, key] : shifted) table.push_back({name, special(key, pc_scan::shift)});
  // The extended names of ncurses: the base name, alone for Shift (kUP, kDN), or with the
  // modifier number as terminals send it (2 Shift, 3 Alt, 5 Ctrl, and their sums plus one).
  const std::pair<const char*, Key> extended[] = {{"kUP", Key::up},         {"kDN", Key::down},
                                                  {"kLFT", Key::left},      {"kRIT", Key::right},
                                                  {"kHOM", Key::home},      {"kEND", Key::end},
                                                  {"kIC", Key::insert},     {"kDC", Key::del},
                                                  {"kNXT", Key::page_down}, {"kPRV", Key::page_up}};
  for (const auto& [name, key] : extended) {
    const std::string base = name;
    // The other bare names, such as kLFT, are already in the table from the shifted list; adding
    // them here would list them twice.
    if (base == "kUP" || base == "kDN") table.push_back({base, special(key, pc_scan::shift)});
    for (int n = 2; n <= 8; ++n) {
      // The number less one is the set of modifier bits: kLFT5 gives 4, Ctrl alone, and kLFT8
      // gives 7, all three.
      table.push_back({base + std::to_string(n), special(key, (n - 1) & 7)});
    }
  }
  return table;
}

const std::vector<Named>& table() {
  static const std::vector<Named> named = make_table();
  return named;
}

// Whether the bytes of a key can stand beside typed characters and control keys.
bool takeable(const std::string& bytes) {
  if (bytes == std::string(1, static_cast<char>(keys::delete_char))) return true;
  // A lone Esc is refused because it would match at once and split every sequence that starts with
  // it. The size test also keeps an empty string from being indexed.
  return bytes.size() >= 2 && bytes[0] == static_cast<char>(keys::escape);
}

}  // namespace

const std::vector<std::string>& entry_key_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const Named& n : table()) all.push_back(n.name);
    return all;
  }();
  return names;
}

std::vector<EntryKey> entry_keys(const std::map<std::string, std::string>& capabilities) {
  std::vector<EntryKey> keys;
  // Going by the table and not by the map keeps precedence free of the map's alphabetical order.
  for (const Named& n : table()) {
    auto it = capabilities.find(n.name);
    if (it == capabilities.end() || !takeable(it->second)) continue;
    // If kf4 and kf5 both send Esc [ 15 ~, only kf4 is kept, so the bytes mean F4.
    const bool taken = std::any_of(keys.begin(), keys.end(),
                                   [&](const EntryKey& k) { return k.bytes == it->second; });
    if (!taken) keys.push_back({it->second, n.key});
  }
  return keys;
}

}  // namespace morvik

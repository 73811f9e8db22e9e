#include "platform/linux/console_painter.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform/linux/terminal_terminfo.h"

namespace morvik {

namespace {

// Cursor shapes by DECSCUSR number: a blinking underline while overwriting, a blinking block
// while inserting.
constexpr int overwrite_style = 3;
constexpr int insert_style = 1;

// The painter's buffer: room for a whole screen of a common size drawn at once.
constexpr std::size_t buffer_room = 16384;

// What the painter takes from an entry, by terminfo name.
struct Taken {
  const char* name;
  std::string TerminalCapabilities::*field;
};

constexpr Taken taken[] = {
    {"cup", &TerminalCapabilities::cursor_address},
    {"clear", &TerminalCapabilities::clear_screen},
    {"el", &TerminalCapabilities::clear_to_eol},
    {"csr", &TerminalCapabilities::scroll_region},
    {"ind", &TerminalCapabilities::scroll_forward},
    {"sgr0", &TerminalCapabilities::attributes_off},
    {"rev", &TerminalCapabilities::reverse_on},
    {"civis", &TerminalCapabilities::cursor_hidden},
    {"cnorm", &TerminalCapabilities::cursor_normal},
    {"bel", &TerminalCapabilities::bell},
    {"rmam", &TerminalCapabilities::wrap_off},
    {"smam", &TerminalCapabilities::wrap_on},
    {"rmkx", &TerminalCapabilities::keypad_local},
    {"sc", &TerminalCapabilities::save_cursor},
    {"rc", &TerminalCapabilities::restore_cursor},
    {"Ss", &TerminalCapabilities::cursor_style},
    {"Se", &TerminalCapabilities::cursor_style_reset},
    {"u7", &TerminalCapabilities::cursor_report_request},
    {"u6", &TerminalCapabilities::cursor_report},
};

// Asked of the entry beside those taken: smkx, without which rmkx is not sent.
constexpr const char* keypad_transmit = "smkx";

// The painter's capabilities and the keys of an entry's strings.
TerminalCapabilities from_strings(const std::map<std::string, std::string>& strings) {
  TerminalCapabilities c;
  for (const Taken& t : taken) {
    auto it = strings.find(t.name);
    if (it != strings.end()) c.*t.field = it->second;
  }
  // A mode is switched off only where it can be switched on again, so that the end leaves
  // the terminal as it was.
  if (c.wrap_on.empty()) c.wrap_off.clear();
  if (c.cursor_normal.empty()) c.cursor_hidden.clear();
  if (c.attributes_off.empty()) c.reverse_on.clear();
  if (c.cursor_style_reset.empty()) c.cursor_style.clear();
  if (!strings.contains(keypad_transmit)) c.keypad_local.clear();
  c.keys = entry_keys(strings);
  return c;
}

// Terminfo's vt100 entry, its padding left out as for every entry loaded.
const std::map<std::string, std::string>& vt100_strings() {
  // clang-format off
  static const std::map<std::string, std::string> strings = {
      {"bel", "\a"},
      {"clear", "\x1b[H\x1b[J"},
      {"csr", "\x1b[%i%p1%d;%p2%dr"},
      {"cup", "\x1b[%i%p1%d;%p2%dH"},
      {"el", "\x1b[K"},
      {"ind", "\n"},
      {"kb2", "\x1bOr"},
      {"kbs", "\b"},
      {"kcub1", "\x1bOD"},
      {"kcud1", "\x1bOB"},
      {"kcuf1", "\x1bOC"},
      {"kcuu1", "\x1bOA"},
      {"kf1", "\x1bOP"},
      {"kf2", "\x1bOQ"},
      {"kf3", "\x1bOR"},
      {"kf4", "\x1bOS"},
      {"kf5", "\x1bOt"},
      {"kf6", "\x1bOu"},
      {"kf7", "\x1bOv"},
      {"kf8", "\x1bOl"},
      {"kf9", "\x1bOw"},
      {"kf10", "\x1bOx"},
      {"rc", "\x1b" "8"},
      {"rev", "\x1b[7m"},
      {"rmam", "\x1b[?7l"},
      {"rmkx", "\x1b[?1l\x1b>"},
      {"sc", "\x1b" "7"},
      {"sgr0", "\x1b[m\x0f"},
      {"smam", "\x1b[?7h"},
      {"smkx", "\x1b[?1h\x1b="},
      {"u6", "\x1b[%i%d;%dR"},
      {"u7", "\x1b[6n"},
  };
  // clang-format on
  return strings;
}

}  // namespace

TerminalCapabilities TerminalCapabilities::vt100() {
  TerminalCapabilities c = from_strings(vt100_strings());
  c.lines = 24;
  c.columns = 80;
  return c;
}

TerminalCapabilities TerminalCapabilities::from_terminfo(const char* term, int fd) {
  std::vector<const char*> names;
  for (const Taken& t : taken) names.push_back(t.name);
  names.push_back(keypad_transmit);
  for (const std::string& name : entry_key_names()) names.push_back(name.c_str());
  names.push_back(nullptr);
  auto found = terminfo::load(term, fd, names.data());
  if (!found) return vt100();
  TerminalCapabilities c = from_strings(found->strings);
  if (term != nullptr && std::strncmp(term, "linux", 5) == 0) {
    // The Linux console sets the cursor's size with its own sequence, not DECSCUSR.
    c.cursor_style.clear();
    c.cursor_style_reset = "\x1b[?0c";
    c.cursor_overwrite = "\x1b[?2c";
    c.cursor_insert = "\x1b[?6c";
  }
  c.lines = found->rows;
  c.columns = found->cols;
  c.full_screen = !c.cursor_address.empty() && !c.clear_screen.empty();
  return c;
}

LinuxConsolePainter::LinuxConsolePainter(TerminalCapabilities capabilities, int rows, int columns,
                                         Writer writer, TerminalCharset charset)
    : caps_(std::move(capabilities)),
      charset_(std::move(charset)),
      rows_(rows),
      columns_(columns),
      writer_(std::move(writer)) {
  buffer_.reserve(buffer_room);
}

void LinuxConsolePainter::emit(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > buffer_.capacity()) {
    flush();
    if (bytes.size() > buffer_.capacity()) {
      if (writer_) writer_(bytes);
      return;
    }
  }
  buffer_ += bytes;
}

void LinuxConsolePainter::emit(const std::string& capability, int a, int b) {
  // Copied out first: writing the buffer may expand another capability over these bytes.
  const std::string_view expanded = terminfo::expand(capability, a, b);
  std::array<char, 64> bytes;
  if (expanded.size() > bytes.size()) {
    emit(std::string(expanded));
    return;
  }
  std::copy(expanded.begin(), expanded.end(), bytes.begin());
  emit(std::string_view(bytes.data(), expanded.size()));
}

void LinuxConsolePainter::move(int row, int column) {
  emit(caps_.cursor_address, row - 1, column - 1);
  at_row_ = row;
  at_column_ = column;
}

void LinuxConsolePainter::glyph(std::uint8_t code) {
  if (!caps_.can_stop_wrapping() && at_last_cell()) {
    // A glyph here would wrap and scroll the whole screen: the cell is only ever blanked.
    if (code == ' ' && !reverse_) emit(caps_.clear_to_eol);
    return;
  }
  emit(charset_.glyph(code));
  // In the last column a terminal that wraps moves on to the next row.
  if (at_column_ != 0 && at_column_ < columns_) {
    ++at_column_;
  } else {
    at_row_ = at_column_ = 0;
  }
}

void LinuxConsolePainter::set_region(int top, int bottom) {
  if (region_top_ == top && region_bottom_ == bottom) return;
  emit(caps_.scroll_region, top - 1, bottom - 1);
  region_top_ = top;
  region_bottom_ = bottom;
}

// Only called when can_scroll_up(): without a scroll region the caller draws the rows anew.
void LinuxConsolePainter::scroll_up(int top, int bottom) {
  if (!caps_.scrolls_regions()) return;
  set_region(top, bottom);
  move(bottom, 1);
  emit(caps_.scroll_forward);
  at_row_ = at_column_ = 0;
}

void LinuxConsolePainter::erase_all() {
  if (reverse_) emit(caps_.attributes_off);
  emit(caps_.clear_screen);
  if (reverse_) emit(caps_.reverse_on);
  at_row_ = at_column_ = 0;
}

void LinuxConsolePainter::erase_row(int row) {
  const bool was_reverse = reverse_;
  if (reverse_) reverse(false);
  move(row, 1);
  if (!caps_.clear_to_eol.empty()) {
    emit(caps_.clear_to_eol);
  } else {
    for (int column = 1; column <= columns_; ++column) glyph(' ');  // an entry without el
  }
  if (was_reverse) reverse(true);
  at_row_ = at_column_ = 0;
}

void LinuxConsolePainter::reverse(bool on) {
  emit(on ? caps_.reverse_on : caps_.attributes_off);
  reverse_ = on;
}

void LinuxConsolePainter::cursor_visible(bool on) {
  emit(on ? caps_.cursor_normal : caps_.cursor_hidden);
  // Some entries' cnorm also resets the shape (the Linux console's does): set it again.
  if (on && shape_) emit_shape(*shape_);
}

void LinuxConsolePainter::cursor_shape(CursorShape shape) {
  shape_ = shape;
  emit_shape(shape);
}

void LinuxConsolePainter::emit_shape(CursorShape shape) {
  if (!caps_.cursor_style.empty()) {
    emit(caps_.cursor_style, shape == CursorShape::insert ? insert_style : overwrite_style, 0);
  } else {
    emit(shape == CursorShape::insert ? caps_.cursor_insert : caps_.cursor_overwrite);
  }
}

void LinuxConsolePainter::bell() { emit(caps_.bell); }

void LinuxConsolePainter::flush() {
  if (buffer_.empty()) return;
  if (writer_) writer_(buffer_);
  buffer_.clear();
}

void LinuxConsolePainter::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  region_top_ = region_bottom_ = 0;
  at_row_ = at_column_ = 0;
}

void LinuxConsolePainter::begin() {
  emit(caps_.attributes_off);
  reverse_ = false;
  emit(caps_.wrap_off);
  emit(caps_.keypad_local);
  emit(whole_screen_region());
  region_top_ = region_bottom_ = 0;
  at_row_ = at_column_ = 0;
}

// A csr of the DEC form (ESC [ top ; bottom r) resets the region to the whole screen without
// numbers, so a screen larger than the size the tool knows is covered too.
std::string LinuxConsolePainter::whole_screen_region() const {
  if (caps_.scroll_region.empty()) return {};
  if (terminfo::format(caps_.scroll_region, 4, 9) == "\x1b[5;10r") return "\x1b[r";
  return terminfo::format(caps_.scroll_region, 0, rows_ - 1);
}

bool LinuxConsolePainter::end_follows_cursor() const {
  return !caps_.scroll_region.empty() && !caps_.saves_cursor();
}

std::string LinuxConsolePainter::end_sequence() const {
  std::string s;
  if (caps_.saves_cursor()) {
    s += caps_.save_cursor;
    s += whole_screen_region();
    s += caps_.restore_cursor;
  } else {
    // Setting the region moves the cursor: it is put back where the tool last left it.
    s += whole_screen_region();
    if (!s.empty() && at_row_ != 0) {
      s += terminfo::format(caps_.cursor_address, at_row_ - 1, at_column_ - 1);
    }
  }
  s += caps_.attributes_off;
  s += caps_.wrap_on;
  s += caps_.cursor_style_reset;
  s += caps_.cursor_normal;
  return s;
}

}  // namespace morvik

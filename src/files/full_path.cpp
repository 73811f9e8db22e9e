#include "files/full_path.h"

#include <array>
#include <vector>

namespace morvik {

namespace {

// The one drive; its root is the folder the tool was started in, and its current directory.
constexpr char only_drive = 'C';

constexpr std::array<std::string_view, 9> device_names = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                          "LPT1", "LPT2", "LPT3", "PIPE"};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_forbidden(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte < 32) return true;
  // clang-format off
  switch (byte) {
    case '"': case '+': case ',': case ':': case ';': case '<': case '=': case '>':
    case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
  // clang-format on
}

bool names_device(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return false;
  std::string head;
  for (char c : name.substr(0, 4)) head.push_back(upper(c));
  for (auto device : device_names) {
    if (head == device) return true;
  }
  return false;
}

// Copies the name after the drive into the full path one character at a time, the way the
// rules are stated: every character that is kept counts against the length limit as it is
// added, and a dot component is removed again when it ends.
class PathBuilder {
 public:
  explicit PathBuilder(Place place) : place_(place) {
    out_.push_back(only_drive);
    out_ += ":\\";
  }

  void add(char c) {
    if (is_separator(c)) {
      end_component();
      // Empty components are not kept: a separator follows only a component. The root's
      // backslash stands for a separator typed first.
      if (!is_separator(out_.back())) append(c);
      return;
    }
    if (is_forbidden(c)) fail();
    if (!in_component_) {
      start_component();
      if (c == '.') {
        dots_ = 1;
        append('.');
        return;
      }
    } else if (dots_ > 0) {
      // Only "." and ".." may begin with a dot.
      if (c != '.' || dots_ == 2) fail();
      dots_ = 2;
      append('.');
      return;
    }
    if (c == '*' || c == '?') wildcard_ = true;
    if (c == '.') {
      if (in_extension_) fail();  // a second dot, an inserted one included
      in_extension_ = true;
      append('.');
    } else if (!in_extension_) {
      if (base_length_ == 8) {
        in_extension_ = true;
        append('.');
        append(upper(c));
        extension_length_ = 1;
      } else {
        append(upper(c));
        ++base_length_;
      }
    } else if (extension_length_ < 3) {
      append(upper(c));
      ++extension_length_;
    }
  }

  std::string finish() {
    end_component();
    if (out_.size() > 3 && is_separator(out_.back())) out_.pop_back();
    if (!components_.empty() && components_.back().wildcard) fail();
    return std::move(out_);
  }

 private:
  struct Component {
    std::size_t start;  // index in out_ of its first character
    bool wildcard;      // an asterisk or a question mark was typed in it
  };

  [[noreturn]] void fail() { raise_error(ErrorNumber::bad_file_name, place_); }

  void append(char c) {
    if (out_.size() >= max_full_path_length) fail();
    out_.push_back(c);
  }

  void start_component() {
    in_component_ = true;
    start_ = out_.size();
    dots_ = 0;
    base_length_ = 0;
    extension_length_ = 0;
    in_extension_ = false;
    wildcard_ = false;
  }

  void end_component() {
    if (!in_component_) return;
    in_component_ = false;
    if (dots_ == 0) {
      components_.push_back({start_, wildcard_});
      return;
    }
    out_.resize(start_);
    if (dots_ == 2) {
      if (components_.empty()) fail();  // ".." at the root
      out_.resize(components_.back().start);
      components_.pop_back();
    }
  }

  Place place_;
  std::string out_;
  std::vector<Component> components_;
  bool in_component_ = false;
  std::size_t start_ = 0;
  int dots_ = 0;  // a component begun with a dot: how many dots so far
  int base_length_ = 0;
  int extension_length_ = 0;
  bool in_extension_ = false;
  bool wildcard_ = false;
};

}  // namespace

std::string full_path(std::string_view name, Place place) {
  if (names_device(name)) raise_error(ErrorNumber::device_unavailable, place);
  if (name.size() >= 2 && name[1] == ':') {
    if (upper(name[0]) != only_drive) raise_error(ErrorNumber::device_unavailable, place);
    name.remove_prefix(2);
  }
  // The current directory of drive C is its root, so a relative name starts there too.
  PathBuilder builder(place);
  for (char c : name) builder.add(c);
  return builder.finish();
}

}  // namespace morvik

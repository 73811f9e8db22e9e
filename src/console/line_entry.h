// Keyboard line entry: Read waiting key, the pending-key flush, and the entry of one typed line
// that gives one text item, asked again with "Redo from start" until the line forms one item.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/key_source.h"
#include "console/line_editor.h"
#include "files/item_text.h"
#include "runtime/run_error.h"

namespace morvik {

class LineEntry {
 public:
  // keys: the terminal keyboard, or null when standard input is not a terminal.
  // bytes: standard input when it is not a terminal, else null.
  LineEntry(Console& console, KeySource* keys, ByteSource* bytes);
  virtual ~LineEntry() = default;
  LineEntry(const LineEntry&) = delete;
  LineEntry& operator=(const LineEntry&) = delete;

  // "" when no key is waiting; one character for a key with a character; character 0 and the
  // scan code for a key without one. Never waits. On redirected input: the next byte, and the
  // normal end of the run at the end of the input.
  std::string read_waiting_key();

  // Drops every key waiting at this moment. Reads nothing from redirected input.
  void pending_key_flush();

  // Writes the prompt and "? ", edits a line, ends the console line and gives the line's item;
  // a line that does not form exactly one item is refused with "Redo from start" and asked for
  // again. Ends the run on the break keys; raises 62 at the end of redirected input.
  std::string keyboard_line_entry(std::string_view prompt, Place place = Place());

  bool function_key_line() const { return editor_.function_key_line(); }

 protected:
  // Cuts the item out of the typed line (the item text rule).
  virtual ItemText take_item(std::string_view line);

 private:
  KeyInput* input();

  Console& console_;
  KeySource* keys_;
  std::unique_ptr<KeyboardInput> keyboard_;
  std::unique_ptr<ByteInput> bytes_;
  LineEditor editor_;
};

}  // namespace morvik

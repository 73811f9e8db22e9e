#include "console/line_entry.h"

#include <new>

#include "platform/byte_source.h"
#include "platform/key_source.h"
#include "runtime/run_end.h"

namespace morvik {

namespace {

// Input for an entry when standard input is neither the terminal nor redirected: nothing ever
// comes, as at the end of redirected input.
class NoInput : public KeyInput {
 public:
  Keystroke next(Place place) override { raise_error(ErrorNumber::input_past_end_of_file, place); }
  bool waiting() override { return false; }
  void discard() override {}
};

}  // namespace

LineEntry::LineEntry(Console& console, RunControl& control, KeySource* keys, ByteSource* bytes)
    : console_(console), keys_(keys), editor_(console.screen()) {
  if (keys != nullptr) {
    // Before waiting for a key the terminal shows everything written so far and the cursor.
    keyboard_ = std::make_unique<KeyboardInput>(*keys, control, [this] { console_.flush(); });
  } else if (bytes != nullptr) {
    bytes_ = std::make_unique<ByteInput>(*bytes, control);
  }
}

KeyInput* LineEntry::input() {
  if (keyboard_) return keyboard_.get();
  if (bytes_) return bytes_.get();
  return nullptr;
}

WaitingKey LineEntry::read_waiting_key() {
  if (bytes_) {
    std::optional<std::uint8_t> byte = bytes_->read_byte();
    if (!byte) normal_end();
    return WaitingKey::character(*byte);
  }
  if (!keyboard_) return WaitingKey();
  std::optional<Keystroke> key = keyboard_->take_waiting();
  if (!key) return WaitingKey();
  // F1 to F12 would give their function-key texts here; those are empty, so they give their
  // scan code like every other key without a character.
  if (without_character(*key)) return WaitingKey::extended(key->scan);
  return WaitingKey::character(key->character);
}

// Every key waiting at this moment is taken and dropped, the look-ahead slot's too, in one
// step: the keyboard drops all that was typed before the flush began, also what its reader has
// not turned into keys yet, and keys typed meanwhile are left for the entry.
void LineEntry::pending_key_flush() {
  if (!keyboard_) return;  // redirected input is left for the entry that follows
  keyboard_->discard();
}

ItemText LineEntry::take_item(std::string_view line) { return item_text_rule(line); }

std::string LineEntry::keyboard_line_entry(std::string_view prompt, Place place) {
  NoInput no_input;
  KeyInput& source = input() != nullptr ? *input() : no_input;
  Screen* screen = console_.screen();
  for (;;) {
    console_.write(prompt);
    console_.write("? ");
    if (!keyboard_) console_.flush();  // redirected input never waits for the terminal
    std::string line = editor_.edit(source, place);
    if (console_.copied_elsewhere()) console_.write_copies(line);

    console_.answer_line_end();
    // The screen showed the typed line; with standard output elsewhere it moves on as well.
    if (screen != nullptr && !console_.output_is_screen() && keys_ != nullptr) screen->line_end();

    try {
      ItemText item = take_item(line);
      if (item.terminator == ItemText::end_of_text) return std::move(item.item);
    } catch (const RunError& error) {
      console_.line_end();
      console_.write(error_message(error.number()));
    } catch (const std::bad_alloc&) {
      console_.line_end();
      console_.write(error_message(ErrorNumber::out_of_string_space));
    }
    console_.line_end();
    console_.write("Redo from start");
    console_.line_end();
  }
}

}  // namespace morvik

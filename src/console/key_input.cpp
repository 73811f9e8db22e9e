#include "console/key_input.h"

#include "keyboard/keys.h"
#include "platform/byte_source.h"
#include "platform/key_source.h"

namespace morvik {

bool without_character(Keystroke key) {
  return key.character == keys::null ||
         ((key.character == keys::enhanced || key.character == keys::enhanced_alternate) &&
          key.scan != 0);
}

// ---- The keyboard with its look-ahead slot ----

KeyboardInput::KeyboardInput(KeySource& keys, RunControl& control,
                             std::function<void()> before_wait, std::chrono::milliseconds poll)
    : keys_(keys), control_(control), before_wait_(std::move(before_wait)), poll_(poll) {}

std::optional<Keystroke> KeyboardInput::take_waiting() {
  if (slot_) {
    std::optional<Keystroke> key = slot_;
    slot_.reset();
    return key;
  }
  return keys_.take();
}

bool KeyboardInput::waiting() {
  if (!slot_) slot_ = keys_.take();
  return slot_.has_value();
}

Keystroke KeyboardInput::next(Place place) {
  bool prepared = false;
  for (;;) {
    if (std::optional<Keystroke> key = take_waiting()) return *key;
    control_.break_test();
    // A keyboard that has ended gives no more keys: waiting for one would never end.
    if (const KeySource::End end = keys_.end(); end != KeySource::End::none) {
      if (std::optional<Keystroke> key = take_waiting()) return *key;
      raise_error(end == KeySource::End::out_of_memory ? ErrorNumber::out_of_memory
                                                       : ErrorNumber::input_past_end_of_file,
                  place);
    }
    if (!prepared) {
      if (before_wait_) before_wait_();
      prepared = true;
    }
    keys_.wait(poll_);
  }
}

void KeyboardInput::discard() {
  slot_.reset();
  keys_.discard();
}

// ---- Redirected standard input ----

std::optional<std::uint8_t> ByteInput::next_byte() {
  for (;;) {
    const ByteRead read = bytes_.read();
    if (read.kind == ByteRead::Kind::byte) return read.value;
    if (read.kind == ByteRead::Kind::end) return std::nullopt;
    // The wait for input was interrupted: act on a key or a signal at once, then wait on.
    control_.break_test();
  }
}

std::optional<std::uint8_t> ByteInput::read_byte() {
  skip_lf_ = false;
  return next_byte();
}

Keystroke ByteInput::next(Place place) {
  for (;;) {
    control_.break_test();
    std::optional<std::uint8_t> byte = next_byte();
    if (!byte) raise_error(ErrorNumber::input_past_end_of_file, place);
    bool after_cr = skip_lf_;
    skip_lf_ = false;
    switch (*byte) {
      case keys::line_feed:
        if (after_cr) continue;  // the LF of a CR LF pair
        return Keystroke{keys::enter, 0};
      case keys::enter: skip_lf_ = true; return Keystroke{keys::enter, 0};
      case keys::null: {  // a key without a character: its scan code follows
        std::optional<std::uint8_t> code = next_byte();
        if (!code) raise_error(ErrorNumber::input_past_end_of_file, place);
        return Keystroke{keys::null, *code};
      }
      default: return Keystroke{*byte, 0};
    }
  }
}

}  // namespace morvik

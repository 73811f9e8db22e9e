#include "app/prompts.h"

#include <string>

#include "console/console.h"
#include "console/line_entry.h"
#include "numbers/number_reader.h"

namespace morvik {

void SettingPrompts::number_prompt(float& setting) {
  // Keys typed before the prompt never become part of the answer.
  entry_.pending_key_flush();
  // The current value in brackets, so that Enter alone is seen to keep it.
  console_.write(" [");
  console_.write_number(setting);
  console_.write("] ");
  const std::string answer = entry_.keyboard_line_entry("");
  // A typed value is stored in single precision, as the settings are held; an empty answer
  // leaves the setting as it was.
  if (!answer.empty()) {
    const Place store;
    setting = to_single(text_to_number(answer, store), store);
  }
}

void SettingPrompts::closing_pause() {
  entry_.pending_key_flush();
  entry_.keyboard_line_entry("PRESS ENTER TO CONTINUE");
}

}  // namespace morvik

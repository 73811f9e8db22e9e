// The number prompt and the closing pause.
#pragma once

#include "app/driver.h"

namespace morvik {

class Console;
class LineEntry;

class SettingPrompts : public Dialogue {
 public:
  SettingPrompts(Console& console, LineEntry& entry) : console_(console), entry_(entry) {}
  void number_prompt(float& setting) override;
  void closing_pause() override;

 private:
  Console& console_;
  LineEntry& entry_;
};

}  // namespace morvik

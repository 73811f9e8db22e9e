#include "app/driver.h"

#include <string>

#include "convert/recent_days.h"
#include "runtime/keyboard_events.h"
#include "runtime/run_error.h"

namespace morvik {

namespace {

constexpr int list_channel = 3;
constexpr const char* list_file = "FLIST.DAT";

}  // namespace

void run_driver(Console& console, Channels& channels, Dialogue& dialogue) {
  // 1. Screen clear.
  console.clear();
  break_test();

  // 2. The banner.
  console.write_line("  CONVERT MORVIK v1.1");
  console.write_line("  1 January 2007");
  console.write_line("");
  console.write_line("  CONVERTS .TXT FILES FROM HTTP://WWW.EXAMPLE.COM/MORVIK/");
  console.write_line("  INTO .CSV FILES WITH ONLY THE 600 MOST RECENT DAYS");
  console.write_line("");
  console.write_line("");
  break_test();

  // 3. The settings and the data directory.
  float date_format_setting = 2;
  float maximum_days_setting = 600;
  const std::string data_directory = "MORVIK";

  // 4. The date-format menu.
  console.write_line(" DATE FORMAT OF OUTPUT FILE:");
  console.write_line("  1-  YYYYMMDD    (20060612)");
  console.write_line("  2-  MM/DD/YYYY  (06/12/2006)");
  break_test();

  // 5. The date format.
  console.write(" ENTER CHOICE");
  dialogue.number_prompt(date_format_setting);
  console.write_line("");
  break_test();

  // 6. The maximum number of days.
  console.write(" MAXIMUM DAYS IN OUTPUT FILE");
  dialogue.number_prompt(maximum_days_setting);
  console.write_line("");
  break_test();

  // 7. The list file.
  channels.open(list_file, list_channel, -1, channel_mode::input);
  break_test();

  // 8. The list loop: one data file per base name; the end is tested after each.
  std::string base_name;
  do {
    channels.read_item(list_channel, base_name);
    break_test();
    console.write(" ");
    console.write_line(base_name);
    break_test();
    // The paths are text joins, each limited to the longest text.
    std::string data_path = data_directory;
    append_text(data_path, "\\");
    append_text(data_path, base_name);
    append_text(data_path, ".TXT");
    std::string result_path = data_directory;
    append_text(result_path, "\\");
    append_text(result_path, base_name);
    append_text(result_path, ".CSV");
    recent_days_extraction(channels, data_path, result_path, date_format_setting,
                           maximum_days_setting);
    break_test();
  } while (channels.end_test(list_channel) == 0);

  // 9. Close the list file.
  channels.close({list_channel});
  break_test();

  // 10. The finish.
  console.write_line("");
  console.write_line(" FINISHED");
  console.write_line("");
  break_test();

  // 11. The closing pause.
  dialogue.closing_pause();
  break_test();
}

}  // namespace morvik

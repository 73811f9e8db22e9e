#include "app/driver.h"

#include <string>

#include "convert/recent_days.h"
#include "runtime/run_error.h"
#include "runtime/text_value.h"

namespace morvik {

namespace {

constexpr int list_channel = 3;
constexpr const char* list_file = "FLIST.DAT";

}  // namespace

void run_driver(Console& console, Channels& channels, Dialogue& dialogue, RunControl& control,
                unsigned scan_threads) {
  // The run starts on a cleared screen.
  console.clear();
  control.break_test();

  // The banner names the tool and where its data files come from.
  console.write_line("  CONVERT MORVIK v1.1");
  console.write_line("  1 January 2007");
  console.write_line("");
  console.write_line("  CONVERTS .TXT FILES FROM HTTP://WWW.EXAMPLE.COM/MORVIK/");
  console.write_line("  INTO .CSV FILES WITH ONLY THE 600 MOST RECENT DAYS");
  console.write_line("");
  console.write_line("");
  control.break_test();

  // The two settings start at their defaults; the data folder's name is fixed.
  float date_format_setting = 2;
  float maximum_days_setting = 600;
  const std::string data_directory = "MORVIK";

  // The menu explains the values of the first setting.
  console.write_line(" DATE FORMAT OF OUTPUT FILE:");
  console.write_line("  1-  YYYYMMDD    (20060612)");
  console.write_line("  2-  MM/DD/YYYY  (06/12/2006)");
  control.break_test();

  // The date format: 1 keeps YYYYMMDD, any other value rewrites the date.
  console.write(" ENTER CHOICE");
  dialogue.number_prompt(date_format_setting);
  console.write_line("");
  control.break_test();

  // The number of most recent days each result file keeps.
  console.write(" MAXIMUM DAYS IN OUTPUT FILE");
  dialogue.number_prompt(maximum_days_setting);
  console.write_line("");
  control.break_test();

  // The list file stays open on its own channel for the whole list.
  channels.open(list_file, list_channel, -1, ChannelMode::input);
  control.break_test();

  // One data file per base name. The end of the list is tested only after a name was taken,
  // so the first name is always read: an empty list file fails there with "Input past end of
  // file" instead of finishing quietly.
  std::string base_name;
  // A big data file is scanned by as many threads as the caller says (its processors).
  ScanSettings scan;
  scan.threads = scan_threads;
  do {
    channels.read_item(list_channel, base_name);
    control.break_test();
    console.write(" ");
    console.write_line(base_name);
    control.break_test();
    // The paths are text joins, each limited to the longest text.
    std::string data_path = data_directory;
    append_text(data_path, "\\");
    append_text(data_path, base_name);
    append_text(data_path, ".TXT");
    std::string result_path = data_directory;
    append_text(result_path, "\\");
    append_text(result_path, base_name);
    append_text(result_path, ".CSV");
    recent_days_extraction(channels, control, data_path, result_path, date_format_setting,
                           maximum_days_setting, scan);
    control.break_test();
  } while (!channels.at_end(list_channel));

  // Every name is done: the list file is closed before the finish is shown.
  channels.close(list_channel);
  control.break_test();

  // The finish line, set apart by blank lines.
  console.write_line("");
  console.write_line(" FINISHED");
  console.write_line("");
  control.break_test();

  // The last screen stays until the user enters a line.
  dialogue.closing_pause();
  control.break_test();
}

}  // namespace morvik

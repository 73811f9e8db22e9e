#include "convert/recent_days.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "convert/byte_count.h"
#include "convert/kept_lines.h"
#include "convert/line_writer.h"
#include "convert/parallel_scan.h"
#include "runtime/text_value.h"

namespace morvik {

namespace {

constexpr int data_channel = 1;
constexpr int result_channel = 2;

// The second pass copies in steps of this size, with the break test after each.
constexpr std::size_t copy_step = 16 * 1024;
// A data file is read back from its end in blocks of this size to find the kept lines.
constexpr std::size_t backward_block = 64 * 1024;

// Where an empty data file fails: the first byte read.
constexpr Place first_read;
// Where a line that outgrows the accumulator is reported: the join of the line gathered so far
// with its next byte, the operation that would pass the text length limit.
constexpr Place accumulator_join;
// Where a failed read of the first pass is reported when threads made it.
constexpr Place part_read;
// Where the data is found to end before the end the first pass found (the file was cut
// between the passes).
constexpr Place second_pass_read;

// The first pass through the channel, from its position (at census.end) to the end of the
// data, on the program's thread.
void scan_through_channel(InputView& input, RunControl& control, Census& census, bool count) {
  Stretch stretch;
  stretch.end = census.end;
  const std::uint64_t lfs_before = census.lfs;
  std::span<const char> view = input.peek(first_read);
  while (!view.empty()) {
    if (count && stretch.end >= census.marks.back().offset + mark_spacing) {
      census.marks.push_back({stretch.end, lfs_before + stretch.lfs});
    }
    stretch.take(view.data(), view.size(), count);
    input.skip(view.size());
    control.break_test();
    view = input.peek();
  }
  census.join(stretch);
}

// Where the last `lines` complete lines before the end of the data begin: after the LF that
// is the (lines + 1)-th from the end, or 0 when there are not that many. Read back from the
// end in blocks, from the channel's buffer where it still holds them.
std::uint64_t find_kept_start(const InputView& input, const OffsetReader& file, RunControl& control,
                              std::uint64_t end, std::uint64_t lines) {
  std::uint64_t window_offset = 0;
  const std::span<const char> window = input.window(window_offset);
  std::unique_ptr<char[]> buffer;
  std::uint64_t needed = lines + 1;
  std::uint64_t high = end;
  while (high > 0) {
    const std::uint64_t low = high > backward_block ? high - backward_block : 0;
    const auto size = static_cast<std::size_t>(high - low);
    const char* data;
    if (low >= window_offset && high <= window_offset + window.size()) {
      data = window.data() + (low - window_offset);
    } else {
      if (!buffer) buffer = std::make_unique<char[]>(backward_block);
      std::size_t got = 0;
      while (got < size) {
        const FsIoResult read = file.read_at(low + got, std::span(buffer.get() + got, size - got));
        if (read.failure != FsFailure::none) {
          file.raise_failure(read.failure);
        }
        // The file lost bytes that the first pass read: the data ends before its end.
        if (read.bytes == 0) {
          raise_error(ErrorNumber::input_past_end_of_file, second_pass_read);
        }
        got += read.bytes;
      }
      data = buffer.get();
    }
    if (const std::size_t at = find_from_end(data, size, '\n', needed); at != size) {
      return low + at + 1;
    }
    high = low;
    control.break_test();
  }
  return 0;
}

// Second pass, from the channel's position at offset with count LFs before it: passes over
// the lines before first_line, then writes the lines up to last_line, stopping before offset
// stop; an unfinished line there is not written. Data that ends before stop and before the
// last line (the file was cut since the first pass) is the end of the input met too early.
void copy_lines(InputView& input, RunControl& control, std::uint64_t offset, std::uint64_t count,
                std::uint64_t first_line, std::uint64_t last_line, std::uint64_t stop,
                LineWriter& writer) {
  auto next_step = [&] {
    if (offset >= stop) return std::span<const char>();
    std::span<const char> view = input.peek();
    return view.first(
        static_cast<std::size_t>(std::min<std::uint64_t>({view.size(), copy_step, stop - offset})));
  };
  auto take = [&](std::size_t size) {
    input.skip(size);
    offset += size;
    control.break_test();
  };

  // Pass over the lines before the first kept one without gathering them.
  std::span<const char> view = next_step();
  while (count + 1 < first_line && !view.empty()) {
    const char* p = view.data();
    const char* end = p + view.size();
    // A step that ends before the first kept line is passed over whole.
    if (const std::size_t lfs = count_byte(p, view.size(), '\n'); count + lfs + 1 < first_line) {
      count += lfs;
      p = end;
    }
    while (count + 1 < first_line && p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
      if (lf == nullptr) {
        p = end;
        break;
      }
      p = lf + 1;
      ++count;
    }
    take(static_cast<std::size_t>(p - view.data()));
    view = next_step();
  }

  // Gather and write the kept lines. A line that lies whole in the view is written from it;
  // one that crosses the view's end is gathered in the accumulator.
  std::string accumulator;
  while (count < last_line && !view.empty()) {
    const char* p = view.data();
    const char* end = p + view.size();
    while (count < last_line && p < end) {
      if (accumulator.empty()) {
        p = writer.write_fitting(p, end, count, last_line);
        if (count >= last_line || p == end) break;
      }
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
      const char* after = lf == nullptr ? end : lf + 1;
      if (accumulator.empty() && lf != nullptr) {
        writer.write(std::string_view(p, static_cast<std::size_t>(after - p)));
      } else {
        append_text(accumulator, std::string_view(p, static_cast<std::size_t>(after - p)),
                    accumulator_join);
        if (lf != nullptr) {
          writer.write(accumulator);
          accumulator.clear();
        }
      }
      if (lf != nullptr) ++count;
      p = after;
    }
    take(static_cast<std::size_t>(p - view.data()));
    // Nothing after the last kept line is looked at.
    if (count < last_line) view = next_step();
  }
  if (count < last_line && offset < stop) {
    raise_error(ErrorNumber::input_past_end_of_file, second_pass_read);
  }
}

// How the kept lines are found, chosen before the first pass.
enum class Method {
  keep_none,     // a setting of 0 or below keeps no line
  from_the_end,  // counted back from the end of the data; the first pass counts nothing
  by_count,      // the first pass counts every LF, and the kept lines follow from the count
};

// A whole number of days, few against the file's length, is counted back from the end of the
// data, read at its offsets; else the lines are counted, as the rules say. The comparison is
// of whole numbers: a whole number of days is at most size / divisor when it is at most
// floor(size / divisor).
Method choose_method(float days, const std::optional<std::uint64_t>& size,
                     const ScanSettings& scan) {
  if (!(days > 0)) return Method::keep_none;
  if (size && std::floor(days) == days &&
      whole_days(days) <= *size / std::max<std::uint64_t>(scan.back_count_divisor, 1)) {
    return Method::from_the_end;
  }
  return Method::by_count;
}

// First pass: every byte up to the end of the data is looked at, for the end mark and the
// lines that outgrow the accumulator. A big regular file is scanned by several threads; what
// it gained after its open is read on by the channel. Empty data is the end of the input.
Census first_pass(InputView& input, const OffsetReader& file, RunControl& control,
                  const std::optional<std::uint64_t>& size, const ScanSettings& scan, bool count) {
  Census census;
  if (size && scan.threads > 1 && *size > 0 && *size >= scan.parallel_from) {
    bool ended;
    {
      ParallelScan parallel(file, *size, scan.part_size, std::min(scan.threads, scan.most_scanners),
                            count);
      ended = parallel.run(control, census, part_read);
    }
    if (!ended) {
      input.seek(census.end);
      scan_through_channel(input, control, census, count);
    }
  } else {
    scan_through_channel(input, control, census, count);
  }
  if (census.end == 0) raise_error(ErrorNumber::input_past_end_of_file, first_read);
  census.finish();
  return census;
}

// Where the second pass begins and which lines it writes: from start_offset, with lfs_before
// LFs before it, the lines first_line to last_line, before stop (the end of the data or the
// first line that outgrows the accumulator).
struct KeptLines {
  bool any = true;
  std::uint64_t start_offset = 0;
  std::uint64_t lfs_before = 0;
  std::uint64_t first_line = 1;
  std::uint64_t last_line = no_offset;
  std::uint64_t stop = 0;
};

// The kept lines by the count of the first pass. The count is exact in 64 bits: a counter
// held in single precision stops growing at 2^24 lines and would then keep far more lines
// than asked. How many of them are kept follows from the real values of the count and the
// setting, in whole numbers (lines_kept).
void keep_by_count(const Census& census, float days, KeptLines& kept) {
  const std::uint64_t line_count = census.lfs;
  const std::uint64_t count = lines_kept(line_count, days);
  if (count == 0) {
    kept.any = false;
    return;
  }
  kept.first_line = line_count - count + 1;
  kept.last_line = line_count;
  // The last noted place that lies before the line that ends the one before the first kept
  // line (or the start of the file, where a line begins).
  auto mark = census.marks.begin();
  for (auto it = census.marks.begin(); it != census.marks.end(); ++it) {
    if (it->lfs + 1 < kept.first_line) mark = it;
  }
  kept.start_offset = mark->offset;
  kept.lfs_before = mark->lfs;
}

// The kept lines by the method chosen; none when they would begin where the writing stops.
KeptLines find_kept_lines(const InputView& input, const OffsetReader& file, RunControl& control,
                          const Census& census, Method method, float days) {
  KeptLines kept;
  if (method == Method::keep_none) {
    kept.any = false;
  } else if (method == Method::from_the_end) {
    // From the end of the last complete line: what follows it holds no LF, and may be a
    // line of any length (a big file with no line end at all is not read again).
    kept.start_offset = find_kept_start(input, file, control, census.line_start, whole_days(days));
  } else {
    keep_by_count(census, days, kept);
  }
  kept.stop = std::min(census.end, census.long_line);
  if (kept.start_offset >= kept.stop) kept.any = false;
  return kept;
}

// Second pass. A regular file is read again from the same opening; a pipe is opened again and
// read from its start. The result file is opened only now, so a failure of the first pass
// leaves an existing result file as it was. The lines before a line that outgrows the
// accumulator are written, then gathering that line fails.
void second_pass(Channels& channels, RunControl& control, const std::string& data_path,
                 const std::string& result_path, bool regular, const Census& census, KeptLines kept,
                 bool keep_dates) {
  if (!regular) {
    channels.close(data_channel);
    control.break_test();
    channels.open(data_path, data_channel, -1, ChannelMode::input);
    kept.start_offset = kept.lfs_before = 0;
  }
  channels.open(result_path, result_channel, -1, ChannelMode::output);
  control.break_test();

  if (kept.any) {
    InputView input = channels.input_view(data_channel);
    if (regular) input.seek(kept.start_offset);
    LineWriter writer(channels.output_view(result_channel), keep_dates);
    copy_lines(input, control, kept.start_offset, kept.lfs_before, kept.first_line, kept.last_line,
               kept.stop, writer);
  }
  if (census.long_line != no_offset) {
    raise_error(ErrorNumber::illegal_function_call, accumulator_join);
  }
}

}  // namespace

void recent_days_extraction(Channels& channels, RunControl& control, const std::string& data_path,
                            const std::string& result_path, float date_format_setting,
                            float maximum_days_setting, const ScanSettings& scan) {
  channels.open(data_path, data_channel, -1, ChannelMode::input);
  InputView input = channels.input_view(data_channel);
  const OffsetReader file = channels.offset_reader(data_channel);
  const std::optional<std::uint64_t> size = file.size();
  const float days = maximum_days_setting;
  const Method method = choose_method(days, size, scan);
  const Census census = first_pass(input, file, control, size, scan, method == Method::by_count);
  const KeptLines kept = find_kept_lines(input, file, control, census, method, days);
  control.break_test();
  second_pass(channels, control, data_path, result_path, size.has_value(), census, kept,
              date_format_setting == 1.0f);
  channels.close(data_channel);
  channels.close(result_channel);
}

}  // namespace morvik

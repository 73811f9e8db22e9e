#include "convert/recent_days.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "convert/byte_count.h"
#include "convert/date_rewrite.h"
#include "runtime/text_value.h"

namespace morvik {

namespace {

constexpr int data_channel = 1;
constexpr int result_channel = 2;

// The line accumulator holds at most this many bytes, its LF included.
constexpr std::uint64_t accumulator_limit = max_text_length;
// The first pass notes where every 65,536th line starts, so the second pass can go straight
// to the first kept line.
constexpr std::uint64_t checkpoint_lines = 1u << 16;
// The data is taken in steps of this size, and the break test runs after each, so the break
// key is acted on within a fraction of a millisecond. No longer than a line may be, so in the
// first pass a line that does not fit the accumulator is found from the first and last LF of
// each step.
constexpr std::size_t scan_block = 16 * 1024;

// The next step of the data of the data channel; empty at the end of the data.
std::span<const char> next_step(Channels& channels, Place place = Place()) {
  std::span<const char> view = channels.peek_input(data_channel, place);
  return view.first(std::min(view.size(), scan_block));
}
constexpr std::uint64_t no_line = std::numeric_limits<std::uint64_t>::max();

// Where a line that outgrows the accumulator is reported: the join of the line gathered so far
// with its next byte, the operation that would pass the text length limit.
constexpr Place accumulator_join;

struct LineCensus {
  std::uint64_t line_count = 0;
  // checkpoints[k]: the file offset where line k * checkpoint_lines + 1 starts.
  std::vector<std::uint64_t> checkpoints{0};
  // The number of the first line that outgrows the accumulator (line_count + 1 for an
  // incomplete last line), or no_line.
  std::uint64_t long_line = no_line;
};

// The index of the last LF of a step that holds one. Searched from the end, where it mostly
// lies within a line's length of it (a plain loop, as memrchr is no standard function).
std::size_t last_lf(const char* data, std::size_t size) {
  std::size_t i = size;
  while (data[--i] != '\n') {
  }
  return i;
}

// First pass: every byte up to the end of the data is read and each LF counted.
LineCensus count_lines(Channels& channels, RunControl& control) {
  LineCensus census;
  const Place first_read;  // the first byte read: an empty data file fails here
  std::span<const char> view = next_step(channels, first_read);
  if (view.empty()) raise_error(ErrorNumber::input_past_end_of_file, first_read);

  std::uint64_t offset = 0;        // file offset of view[0]
  std::uint64_t line_length = 0;   // bytes of the current line read so far
  std::uint64_t next_checkpoint = checkpoint_lines;
  while (!view.empty()) {
    const char* data = view.data();
    const std::size_t size = view.size();
    const std::size_t lfs = count_byte(data, size, '\n');
    if (lfs == 0) {
      line_length += size;
    } else {
      auto first = static_cast<std::size_t>(
          static_cast<const char*>(std::memchr(data, '\n', size)) - data);
      const std::size_t last = last_lf(data, size);
      // Lines that start and end inside the step are shorter than the limit; only the line
      // that ends at the first LF may have grown past it.
      if (line_length + first + 1 > accumulator_limit && census.long_line == no_line) {
        census.long_line = census.line_count + 1;
      }
      if (census.line_count + lfs >= next_checkpoint) {
        // Find the LF that ends line next_checkpoint, and note where the next line starts.
        std::uint64_t seen = census.line_count;
        for (std::size_t i = 0; i < size; ++i) {
          if (data[i] == '\n' && ++seen == next_checkpoint) {
            census.checkpoints.push_back(offset + i + 1);
            next_checkpoint += checkpoint_lines;
          }
        }
      }
      census.line_count += lfs;
      line_length = size - last - 1;
    }
    if (line_length > accumulator_limit && census.long_line == no_line) {
      census.long_line = census.line_count + 1;
    }
    offset += size;
    channels.skip_input(data_channel, size);
    control.break_test();
    view = next_step(channels);
  }
  return census;
}

// Writes one kept line: unchanged, or with its date rewritten.
class LineWriter {
 public:
  LineWriter(Channels& channels, bool keep_dates) : channels_(channels), keep_dates_(keep_dates) {}

  void write(std::string_view line) {
    // The line without its LF and without a CR directly before it.
    std::string_view kept = line.substr(0, line.size() - 1);
    if (!kept.empty() && kept.back() == '\r') kept.remove_suffix(1);
    if (keep_dates_) {
      channels_.write_text(result_channel, kept);
    } else {
      const RewrittenDate rewritten = rewrite_date_parts(kept);
      channels_.write_text(result_channel, rewritten.lead_text());
      channels_.write_text(result_channel, rewritten.rest);
    }
    channels_.write_line_end(result_channel);
  }

 private:
  Channels& channels_;
  bool keep_dates_;
};

// Second pass: skips to the start of line first_line, then writes the lines first_line to
// last_line as they are gathered.
void copy_lines(Channels& channels, RunControl& control, const LineCensus& census, std::uint64_t first_line,
                std::uint64_t last_line, LineWriter& writer) {
  std::uint64_t k = (first_line - 1) / checkpoint_lines;
  // A pipe has no position: its second opening is read from its start.
  if (!channels.seek_input(data_channel, census.checkpoints[k])) k = 0;
  std::uint64_t count = k * checkpoint_lines;  // LFs before the read position

  // Pass over the lines before the first kept one without gathering them.
  std::span<const char> view = next_step(channels);
  while (count + 1 < first_line && !view.empty()) {
    const char* p = view.data();
    const char* end = p + view.size();
    while (count + 1 < first_line) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
      if (lf == nullptr) {
        p = end;
        break;
      }
      p = lf + 1;
      ++count;
    }
    channels.skip_input(data_channel, static_cast<std::size_t>(p - view.data()));
    control.break_test();
    view = next_step(channels);
  }

  // Gather and write the kept lines. A line that lies whole in the buffer is written from it;
  // one that crosses the buffer's end is gathered in the accumulator.
  std::string accumulator;
  while (count < last_line && !view.empty()) {
    const char* p = view.data();
    const char* end = p + view.size();
    while (count < last_line && p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
      const char* stop = lf == nullptr ? end : lf + 1;
      if (accumulator.empty() && lf != nullptr) {
        writer.write(std::string_view(p, static_cast<std::size_t>(stop - p)));
      } else {
        append_text(accumulator, std::string_view(p, static_cast<std::size_t>(stop - p)),
                    accumulator_join);
        if (lf != nullptr) {
          writer.write(accumulator);
          accumulator.clear();
        }
      }
      if (lf != nullptr) ++count;
      p = stop;
    }
    channels.skip_input(data_channel, static_cast<std::size_t>(p - view.data()));
    control.break_test();
    // Nothing after the last kept line is looked at.
    if (count < last_line) view = next_step(channels);
  }
}

}  // namespace

void recent_days_extraction(Channels& channels, RunControl& control, const std::string& data_path,
                            const std::string& result_path, float date_format_setting,
                            float maximum_days_setting) {
  // The first pass counts the lines. The count is exact in 64 bits: a counter held in single
  // precision stops growing at 2^24 lines and would then keep far more lines than asked. The
  // start is computed in double, which holds every such count and every setting (a single)
  // exactly, so the tests below compare the real values.
  channels.open(data_path, data_channel, -1, ChannelMode::input);
  const LineCensus census = count_lines(channels, control);
  const std::uint64_t line_count = census.line_count;
  double start = static_cast<double>(line_count) - static_cast<double>(maximum_days_setting);
  if (start < 0) start = 0;
  channels.close(data_channel);
  control.break_test();

  // The second pass copies the kept lines. The result file is opened only now, so a failure
  // while counting leaves an existing result file as it was.
  channels.open(data_path, data_channel, -1, ChannelMode::input);
  channels.open(result_path, result_channel, -1, ChannelMode::output);
  control.break_test();

  // A line n is written when start + 1 <= n; the lines before a line that outgrows the
  // accumulator are written, then gathering that line fails.
  std::uint64_t first_line = no_line;
  if (start + 1 <= static_cast<double>(line_count)) {
    first_line = static_cast<std::uint64_t>(std::ceil(start + 1));
  }
  std::uint64_t last_line = line_count;
  if (census.long_line != no_line) last_line = census.long_line - 1;

  if (first_line <= last_line) {
    LineWriter writer(channels, date_format_setting == 1.0f);
    copy_lines(channels, control, census, first_line, last_line, writer);
  }
  if (census.long_line != no_line) {
    raise_error(ErrorNumber::illegal_function_call, accumulator_join);
  }
  channels.close(data_channel);
  channels.close(result_channel);
}

}  // namespace morvik

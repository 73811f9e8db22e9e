#include "convert/recent_days.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "convert/byte_count.h"
#include "convert/date_rewrite.h"
#include "runtime/text_value.h"

namespace morvik {

namespace {

constexpr int data_channel = 1;
constexpr int result_channel = 2;
constexpr char end_mark = 26;

// The line accumulator holds at most this many bytes, its LF included.
constexpr std::uint64_t accumulator_limit = max_text_length;
// The data is looked at in steps of this size. No longer than a line may be, so a line that
// does not fit the accumulator is found from the first and last LF of each step alone.
constexpr std::size_t scan_step = 16 * 1024;
// The second pass copies in steps of this size, with the break test after each.
constexpr std::size_t copy_step = 16 * 1024;
// When the lines are counted, the first pass notes the count about every this many bytes,
// so the second pass can go near the first kept line at once.
constexpr std::uint64_t mark_spacing = 1u << 20;
// A data file is read back from its end in blocks of this size to find the kept lines.
constexpr std::size_t backward_block = 64 * 1024;

constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();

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

// The index of the last LF of a block that holds one. Searched from the end, where it mostly
// lies within a line's length of it (a plain loop, as memrchr is no standard function).
std::size_t last_lf_in(const char* data, std::size_t size) {
  std::size_t i = size;
  while (data[--i] != '\n') {
  }
  return i;
}

// What a scan of a stretch of the data found. The stretch ends at the first end mark in it;
// the first line it touches may have begun before it.
struct Stretch {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // the offset after its last byte
  // The data ends in it: at an end mark, or the file was shorter than its length at the open.
  bool data_ended = false;
  FsFailure failure = FsFailure::none;
  std::uint64_t first_lf = none;
  std::uint64_t last_lf = none;
  std::uint64_t lfs = 0;  // counted only when asked for
  // Where the first line starts that lies between two of its LFs and outgrows the accumulator.
  std::uint64_t inner_long = none;

  // The next bytes of the stretch, at offset end; none of them is an end mark.
  void take(const char* data, std::size_t size, bool count) {
    for (std::size_t at = 0; at < size; at += scan_step) {
      const char* step = data + at;
      const std::size_t length = std::min(scan_step, size - at);
      if (const void* lf = std::memchr(step, '\n', length)) {
        const std::uint64_t first = end + static_cast<std::uint64_t>(
                                              static_cast<const char*>(lf) - step);
        // Lines that start and end inside a step are shorter than the limit; only the line
        // that ends at its first LF may have grown past it.
        if (first_lf == none) {
          first_lf = first;
        } else if (inner_long == none && first - last_lf > accumulator_limit) {
          inner_long = last_lf + 1;
        }
        last_lf = end + last_lf_in(step, length);
        if (count) lfs += count_byte(step, length, '\n');
      }
      end += length;
    }
  }
};

// The first pass's findings, joined from its stretches in order.
struct Census {
  std::uint64_t end = 0;           // the end of the data: the first end mark, or the file's end
  std::uint64_t line_start = 0;    // where the line at the end begins
  std::uint64_t long_line = none;  // where the first line that outgrows the accumulator begins
  std::uint64_t lfs = 0;           // when counted
  // Offsets with the number of LFs before each, in order, the first at 0 (when counted).
  struct Mark {
    std::uint64_t offset;
    std::uint64_t lfs;
  };
  std::vector<Mark> marks{{0, 0}};

  void note_mark(std::uint64_t offset) {
    if (offset >= marks.back().offset + mark_spacing) marks.push_back({offset, lfs});
  }

  void join(const Stretch& stretch) {
    if (stretch.first_lf != none) {
      if (long_line == none && stretch.first_lf + 1 - line_start > accumulator_limit) {
        long_line = line_start;
      }
      if (long_line == none) long_line = stretch.inner_long;
      line_start = stretch.last_lf + 1;
      lfs += stretch.lfs;
    }
    end = stretch.end;
  }

  // At the end of the data: an unfinished last line that outgrows the accumulator too.
  void finish() {
    if (long_line == none && end - line_start > accumulator_limit) long_line = line_start;
  }
};

// The first pass through the channel, from its position (at census.end) to the end of the
// data, on the program's thread.
void scan_through_channel(Channels& channels, RunControl& control, Census& census, bool count) {
  Stretch stretch;
  stretch.end = census.end;
  const std::uint64_t lfs_before = census.lfs;
  std::span<const char> view = channels.peek_input(data_channel, first_read);
  while (!view.empty()) {
    if (count && stretch.end >= census.marks.back().offset + mark_spacing) {
      census.marks.push_back({stretch.end, lfs_before + stretch.lfs});
    }
    stretch.take(view.data(), view.size(), count);
    channels.skip_input(data_channel, view.size());
    control.break_test();
    view = channels.peek_input(data_channel);
  }
  census.join(stretch);
}

// A buffer of its own for each thread of a parallel scan, on a page boundary (reads into a
// buffer a few bytes into a page cost more on some processors).
class PartBuffer {
 public:
  explicit PartBuffer(std::size_t size)
      : bytes_(static_cast<char*>(::operator new[](size, page))), size_(size) {}
  char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::align_val_t page{4096};
  struct Release {
    void operator()(char* bytes) const { ::operator delete[](bytes, page); }
  };
  std::unique_ptr<char, Release> bytes_;
  std::size_t size_;
};

// The first pass over the length a regular file had at its open, shared among threads: each
// takes the next part, reads it at its offset into its own buffer and scans it; the program's
// thread joins the parts in order as they are done and runs the break test every fraction of
// a millisecond (and scans the parts itself when no other thread could be had). Parts are taken at most a window ahead of the join, so that the memory held
// does not grow with the file. The destructor stops the threads and waits for them, also
// when the break test or a failure ends the scan.
class ParallelScan {
 public:
  ParallelScan(Channels& channels, std::uint64_t size, const ScanSettings& settings, bool count)
      : channels_(channels),
        size_(size),
        part_size_(std::max<std::size_t>(settings.part_size, 1)),
        count_(count),
        parts_((size + part_size_ - 1) / part_size_),
        own_buffer_(part_size_) {
    // The program's thread mostly waits, so each processor gets a scanning thread.
    const std::uint64_t helpers = std::min<std::uint64_t>(
        {settings.threads, settings.most_scanners, parts_});
    window_ = static_cast<std::size_t>(64 * (helpers + 1));
    slots_.resize(window_);
    // A thread that cannot be had, or its buffer, leaves the work to the others.
    try {
      for (std::uint64_t i = 0; i < helpers; ++i) {
        auto buffer = std::make_unique<PartBuffer>(part_size_);
        threads_.emplace_back([this, b = std::move(buffer)] { work(*b); });
      }
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
  }

  ~ParallelScan() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    slot_free_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  ParallelScan(const ParallelScan&) = delete;
  ParallelScan& operator=(const ParallelScan&) = delete;

  // Joins every part into census; true when the data ended inside the scanned length.
  bool run(RunControl& control, Census& census) {
    std::vector<Stretch> ready;
    std::uint64_t part = 0;
    while (part < parts_) {
      ready.clear();
      std::uint64_t own = none;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (Slot* slot = &slots_[part % window_]; slot->part == part;
             slot = &slots_[part % window_]) {
          ready.push_back(slot->stretch);
          slot->part = none;
          ++part;
        }
        joined_ = part;
        if (ready.empty() && threads_.empty()) own = next_++;
      }
      if (!ready.empty()) {
        slot_free_.notify_all();
      } else if (own != none) {
        finish(own, scan(own, own_buffer_));
      } else {
        // The helpers are not woken for each part: looking again a moment later costs less.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      for (const Stretch& stretch : ready) {
        if (stretch.failure != FsFailure::none) {
          channels_.raise_read_failure(data_channel, stretch.failure, part_read);
        }
        if (count_) census.note_mark(stretch.begin);
        census.join(stretch);
        if (stretch.data_ended) return true;
      }
      control.break_test();
    }
    return false;
  }

 private:
  struct Slot {
    std::uint64_t part = none;  // the part whose stretch it holds; none when free
    Stretch stretch;
  };

  // Whether a part may be taken now (mutex_ held).
  bool can_take() const { return next_ < parts_ && next_ < joined_ + window_; }

  void work(const PartBuffer& buffer) {
    for (;;) {
      std::uint64_t part;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        slot_free_.wait(lock, [&] { return stop_ || next_ >= parts_ || can_take(); });
        if (stop_ || next_ >= parts_) return;
        part = next_++;
      }
      finish(part, scan(part, buffer));
    }
  }

  Stretch scan(std::uint64_t part, const PartBuffer& buffer) const {
    Stretch stretch;
    stretch.begin = stretch.end = part * part_size_;
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(part_size_, size_ - stretch.end));
    std::size_t got = 0;
    while (got < length) {
      const FsIoResult read = channels_.read_at(
          data_channel, stretch.end + got, std::span(buffer.data() + got, length - got));
      if (read.failure != FsFailure::none) {
        stretch.failure = read.failure;
        return stretch;
      }
      if (read.bytes == 0) break;
      got += read.bytes;
    }
    std::size_t data = got;
    if (const void* mark = std::memchr(buffer.data(), end_mark, got)) {
      data = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer.data());
    }
    stretch.data_ended = data < length;
    stretch.take(buffer.data(), data, count_);
    return stretch;
  }

  void finish(std::uint64_t part, const Stretch& stretch) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slots_[part % window_];
    slot.part = part;
    slot.stretch = stretch;
  }

  Channels& channels_;
  const std::uint64_t size_;
  const std::size_t part_size_;
  const bool count_;
  const std::uint64_t parts_;
  PartBuffer own_buffer_;
  std::size_t window_ = 8;

  std::mutex mutex_;
  std::condition_variable slot_free_;  // a part was joined, or the scan stops
  std::vector<Slot> slots_;
  std::uint64_t next_ = 0;    // the next part to take
  std::uint64_t joined_ = 0;  // the parts joined so far
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Where the last `lines` complete lines before the end of the data begin: after the LF that
// is the (lines + 1)-th from the end, or 0 when there are not that many. Read back from the
// end in blocks, from the channel's buffer where it still holds them.
std::uint64_t find_kept_start(Channels& channels, RunControl& control, std::uint64_t end,
                              std::uint64_t lines) {
  std::uint64_t window_offset = 0;
  const std::span<const char> window = channels.input_window(data_channel, window_offset);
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
        const FsIoResult read =
            channels.read_at(data_channel, low + got, std::span(buffer.get() + got, size - got));
        if (read.failure != FsFailure::none) {
          channels.raise_read_failure(data_channel, read.failure);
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

// Writes one kept line, unchanged or with its date rewritten, straight into the result
// channel's buffer when it fits there; else piece by piece through Write text.
class LineWriter {
 public:
  LineWriter(Channels& channels, bool keep_dates) : channels_(channels), keep_dates_(keep_dates) {}

  // Writes the whole lines from p on, up to end, straight into the room the result buffer has,
  // while count is below last_line, counting them; stops at a line that does not fit there,
  // at a line of fewer than eight bytes for the date rewrite, or at an unfinished line, which
  // write() or the accumulator takes. The place after the lines written.
  const char* write_fitting(const char* p, const char* end, std::uint64_t& count,
                            std::uint64_t last_line) {
    const std::span<char> room = channels_.output_room(result_channel);
    char* out = room.data();
    char* const out_end = out + room.size();
    while (count < last_line) {
      const char* lf = find_byte(p, end, '\n');
      if (lf == nullptr) break;
      std::size_t kept = static_cast<std::size_t>(lf - p);
      if (kept != 0 && lf[-1] == '\r') --kept;
      const auto free = static_cast<std::size_t>(out_end - out);
      if (keep_dates_) {
        if (kept + 2 > free) break;
        out = copy(out, free, p, end, kept);
      } else {
        // YYYYMMDD and the separator become MM/DD/YYYY and ", ".
        if (kept < 8) break;
        const std::size_t rest = kept > 9 ? kept - 9 : 0;
        if (12 + rest + 2 > free) break;
        const char lead[12] = {p[4], p[5], '/', p[6], p[7], '/', p[0], p[1], p[2], p[3], ',', ' '};
        std::memcpy(out, lead, sizeof lead);
        out = copy(out + sizeof lead, free - sizeof lead, p + 9, end, rest);
      }
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
      ++count;
      p = lf + 1;
    }
    channels_.commit_output(result_channel, static_cast<std::size_t>(out - room.data()));
    return p;
  }

  void write(std::string_view line) {
    // The line without its LF and without a CR directly before it.
    std::string_view kept = line.substr(0, line.size() - 1);
    if (!kept.empty() && kept.back() == '\r') kept.remove_suffix(1);
    if (keep_dates_) {
      if (char* room = channels_.reserve_output(result_channel, kept.size() + 2)) {
        end_line(put(room, kept));
        return;
      }
      channels_.write_text(result_channel, kept);
    } else if (kept.size() >= 8) {
      // YYYYMMDD and the separator become MM/DD/YYYY and ", ".
      const std::string_view rest = kept.size() > 9 ? kept.substr(9) : std::string_view();
      if (char* room = channels_.reserve_output(result_channel, 12 + rest.size() + 2)) {
        const char* d = kept.data();
        const char lead[12] = {d[4], d[5], '/', d[6], d[7], '/', d[0], d[1], d[2], d[3], ',', ' '};
        end_line(put(put(room, std::string_view(lead, sizeof lead)), rest));
        return;
      }
      write_rewritten(kept);
    } else {
      const RewrittenDate rewritten = rewrite_date_parts(kept);
      const std::size_t size = rewritten.lead_length + rewritten.rest.size();
      if (char* room = channels_.reserve_output(result_channel, size + 2)) {
        end_line(put(put(room, rewritten.lead_text()), rewritten.rest));
        return;
      }
      write_rewritten(kept);
    }
    channels_.write_line_end(result_channel);
  }

 private:
  // Copies size bytes from from to at, where room bytes are free and the source may be read up
  // to end; the end of the copy. A short copy is made sixteen bytes at a time where both have
  // room for it (the bytes past its end are written over later or never used): a call to
  // memcpy for each few dozen bytes costs more than the copy.
  static char* copy(char* at, std::size_t room, const char* from, const char* end,
                    std::size_t size) {
    const std::size_t whole = (size + 15) & ~std::size_t{15};
    if (size <= 64 && whole <= room && whole <= static_cast<std::size_t>(end - from)) {
      for (std::size_t i = 0; i < whole; i += 16) std::memcpy(at + i, from + i, 16);
    } else if (size != 0) {
      std::memcpy(at, from, size);
    }
    return at + size;
  }

  // Copies bytes to at (an empty text may have no data at all); the end of the copy.
  static char* put(char* at, std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    return at + bytes.size();
  }
  static void end_line(char* at) {
    at[0] = '\r';
    at[1] = '\n';
  }

  void write_rewritten(std::string_view kept) {
    const RewrittenDate rewritten = rewrite_date_parts(kept);
    channels_.write_text(result_channel, rewritten.lead_text());
    channels_.write_text(result_channel, rewritten.rest);
  }

  Channels& channels_;
  bool keep_dates_;
};

// Second pass, from the channel's position at offset with count LFs before it: passes over
// the lines before first_line, then writes the lines up to last_line, stopping before offset
// stop; an unfinished line there is not written. Data that ends before stop and before the
// last line (the file was cut since the first pass) is the end of the input met too early.
void copy_lines(Channels& channels, RunControl& control, std::uint64_t offset, std::uint64_t count,
                std::uint64_t first_line, std::uint64_t last_line, std::uint64_t stop,
                LineWriter& writer) {
  auto next_step = [&] {
    if (offset >= stop) return std::span<const char>();
    std::span<const char> view = channels.peek_input(data_channel);
    return view.first(static_cast<std::size_t>(
        std::min<std::uint64_t>({view.size(), copy_step, stop - offset})));
  };
  auto take = [&](std::size_t size) {
    channels.skip_input(data_channel, size);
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

}  // namespace

void recent_days_extraction(Channels& channels, RunControl& control, const std::string& data_path,
                            const std::string& result_path, float date_format_setting,
                            float maximum_days_setting, const ScanSettings& scan) {
  channels.open(data_path, data_channel, -1, ChannelMode::input);
  const std::optional<std::uint64_t> size = channels.regular_file_size(data_channel);

  // How the kept lines are found is chosen before the first pass. A setting of 0 or below
  // keeps none. A whole number of days, few against the file's length, is counted back from
  // the end of the data, read at its offsets, and the first pass counts nothing. Else the
  // first pass counts every LF, and the kept lines follow from that count as the rules say.
  const double days = maximum_days_setting;
  enum class Method { keep_none, from_the_end, by_count };
  Method method = Method::by_count;
  if (!(days > 0)) {
    method = Method::keep_none;
  } else if (size && std::floor(days) == days &&
             days <= static_cast<double>(*size) /
                         static_cast<double>(std::max<std::uint64_t>(scan.back_count_divisor, 1))) {
    method = Method::from_the_end;
  }
  const bool count = method == Method::by_count;

  // First pass: every byte up to the end of the data is looked at, for the end mark and the
  // lines that outgrow the accumulator. A big regular file is scanned by several threads;
  // what it gained after its open is read on by the channel.
  Census census;
  if (size && scan.threads > 1 && *size > 0 && *size >= scan.parallel_from) {
    bool ended;
    {
      ParallelScan parallel(channels, *size, scan, count);
      ended = parallel.run(control, census);
    }
    if (!ended) {
      channels.seek_input(data_channel, census.end);
      scan_through_channel(channels, control, census, count);
    }
  } else {
    scan_through_channel(channels, control, census, count);
  }
  if (census.end == 0) raise_error(ErrorNumber::input_past_end_of_file, first_read);
  census.finish();

  // Where the kept lines start, and how many LFs lie before it; lines from there are written
  // up to last_line and before the first line that outgrows the accumulator.
  std::uint64_t start_offset = 0;
  std::uint64_t lfs_before = 0;
  std::uint64_t first_line = 1;
  std::uint64_t last_line = none;
  bool any_kept = true;
  if (method == Method::keep_none) {
    any_kept = false;
  } else if (method == Method::from_the_end) {
    // From the end of the last complete line: what follows it holds no LF, and may be a
    // line of any length (a big file with no line end at all is not read again).
    start_offset =
        find_kept_start(channels, control, census.line_start, static_cast<std::uint64_t>(days));
  } else {
    // The count is exact in 64 bits: a counter held in single precision stops growing at
    // 2^24 lines and would then keep far more lines than asked. The start is computed in
    // double, which holds every such count and every setting (a single) exactly, so the tests
    // below compare the real values. A line n is written when start + 1 <= n.
    const std::uint64_t line_count = census.lfs;
    double start = static_cast<double>(line_count) - days;
    if (start < 0) start = 0;
    if (start + 1 <= static_cast<double>(line_count)) {
      first_line = static_cast<std::uint64_t>(std::ceil(start + 1));
      last_line = line_count;
      // The last noted place that lies before the line that ends the one before the first
      // kept line (or the start of the file, where a line begins).
      auto mark = census.marks.begin();
      for (auto it = census.marks.begin(); it != census.marks.end(); ++it) {
        if (it->lfs + 1 < first_line) mark = it;
      }
      start_offset = mark->offset;
      lfs_before = mark->lfs;
    } else {
      any_kept = false;
    }
  }
  const std::uint64_t stop = std::min(census.end, census.long_line);
  if (start_offset >= stop) any_kept = false;
  control.break_test();

  // A regular file is read again from the same opening; a pipe is opened again and read from
  // its start. The result file is opened only now, so a failure of the first pass leaves an
  // existing result file as it was.
  if (!size) {
    channels.close(data_channel);
    control.break_test();
    channels.open(data_path, data_channel, -1, ChannelMode::input);
    start_offset = lfs_before = 0;
  }
  channels.open(result_path, result_channel, -1, ChannelMode::output);
  control.break_test();

  if (any_kept) {
    if (size) channels.seek_input(data_channel, start_offset);
    LineWriter writer(channels, date_format_setting == 1.0f);
    copy_lines(channels, control, start_offset, lfs_before, first_line, last_line, stop, writer);
  }
  // The lines before a line that outgrows the accumulator are written, then gathering that
  // line fails.
  if (census.long_line != none) {
    raise_error(ErrorNumber::illegal_function_call, accumulator_join);
  }
  channels.close(data_channel);
  channels.close(result_channel);
}

}  // namespace morvik

// The recent-days extraction over arbitrary data files, checked against a reference written
// here from the rules:
//  - the data ends at the physical end or the first Ctrl-Z; an empty data file is error 62
//    and the result file is not touched;
//  - the line count L is the exact number of LFs; with the maximum-days setting M, line n
//    (numbered from 1) is written when n >= start + 1, start = max(0, L - M);
//  - a CR directly before the LF belongs to the line end; the kept line is written unchanged
//    when the date-format setting is 1, else as month/day/year, ", " and the bytes from the
//    tenth on (the cuts of the date: year the first 4, month bytes 5 and 6, day the last 2 of
//    the first 8); every written line ends with CR LF;
//  - a line of 32,768 bytes or more (its LF included, or an unfinished last line of that
//    length) is error 5, after the kept lines before it were written.
//
// Input: 9 header bytes, then the data. Byte 0 picks the date format; bytes 1 to 5 the
// maximum days; byte 6 a padding put before the data (modulo 16: 1, about 65,536 empty lines;
// 2, about 256 KiB of dated lines; 3, a run of about 32,768 bytes inserted at the place of
// byte 8; else none), so that many lines, the channel buffer's end and the line limit are
// reached with fuzzed bytes around them; byte 7 tunes the padding's length. Padded inputs
// are slow, so most values of byte 6 give none.
//
// Each input is converted twice: on the program's thread alone, and by threads scanning parts
// of a few bytes (at most 64 parts, so that their edges fall anywhere), the kept lines found
// back from the end of the data wherever the days are a whole number; both must match.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "convert/recent_days.h"
#include "files/channels.h"
#include "fuzz_check.h"
#include "support/memory_file_system.h"

namespace {

constexpr std::size_t line_limit = 32768;  // a line this long does not fit a text

struct Expected {
  std::optional<morvik::ErrorNumber> error;
  std::optional<std::string> result;  // nothing: the result file is never created
};

std::string rewrite(std::string_view kept) {
  const std::string_view date = kept.substr(0, 8);
  const std::string_view rest = kept.size() > 9 ? kept.substr(9) : std::string_view();
  const std::string_view year = date.substr(0, 4);
  const std::string_view day = date.size() > 2 ? date.substr(date.size() - 2) : date;
  const std::string_view month = date.size() > 4 ? date.substr(4, 2) : std::string_view();
  std::string out;
  out.append(month).append("/").append(day).append("/").append(year).append(", ").append(rest);
  return out;
}

Expected reference(std::string_view file, float date_format, float maximum_days) {
  Expected expected;
  const std::string_view data = file.substr(0, file.find('\x1a'));
  if (data.empty()) {
    expected.error = morvik::ErrorNumber::input_past_end_of_file;
    return expected;
  }
  std::uint64_t line_count = 0;
  for (char c : data) line_count += c == '\n';

  std::string result;
  std::uint64_t n = 0;
  std::size_t start = 0;
  while (start < data.size()) {
    const std::size_t lf = data.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? data.size() : lf + 1;
    if (end - start >= line_limit) {
      expected.error = morvik::ErrorNumber::illegal_function_call;
      break;
    }
    if (lf == std::string_view::npos) break;  // an unfinished last line is never written
    ++n;
    // n >= max(0, L - M) + 1, in exact arithmetic.
    if (static_cast<double>(maximum_days) >= static_cast<double>(line_count + 1 - n)) {
      std::string_view kept = data.substr(start, lf - start);
      if (!kept.empty() && kept.back() == '\r') kept.remove_suffix(1);
      if (date_format == 1.0f) {
        result.append(kept);
      } else {
        result += rewrite(kept);
      }
      result += "\r\n";
    }
    start = end;
  }
  expected.result = std::move(result);
  return expected;
}

float pick_maximum_days(const std::uint8_t* h) {
  switch (h[1] % 4) {
    case 0: return static_cast<float>(h[2]) - 16;     // -16 to 239
    case 1: return static_cast<float>(h[2]) / 4 - 8;  // quarters from -8
    case 2: {
      float value;
      std::memcpy(&value, h + 2, sizeof value);
      return std::isfinite(value) ? value : 3.0f;
    }
    default: return 65536.0f + static_cast<float>(h[2]) - 128;
  }
}

std::string padding(const std::uint8_t* h, std::string_view fuzzed) {
  std::string data;
  switch (h[6] % 16) {
    case 1: data.assign(65536 - 16 + h[7] % 32, '\n'); break;
    case 2: {
      const std::size_t target = 256 * 1024 - (h[7] * 7) % 1024;
      while (data.size() + 20 <= target) data += "20060612,1.25,1.30\n";
      data.append(target - data.size(), 'x');
      break;
    }
    default: break;
  }
  data.append(fuzzed);
  if (h[6] % 16 == 3) {
    const std::size_t at = std::min<std::size_t>(h[8], data.size());
    data.insert(at, std::string(line_limit - 8 + h[7] % 16, 'y'));
  }
  return data;
}

void check(const std::string& data, float date_format, float maximum_days,
           const morvik::ScanSettings& scan, const Expected& expected);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::uint8_t header[9] = {};
  std::memcpy(header, bytes, size < 9 ? size : 9);
  const std::string_view fuzzed =
      size > 9 ? std::string_view(reinterpret_cast<const char*>(bytes) + 9, size - 9)
               : std::string_view();
  static constexpr float formats[] = {1.0f, 2.0f, 0.0f, 1.00000012f};
  const float date_format = formats[header[0] % 4];
  const float maximum_days = pick_maximum_days(header);
  const std::string data = padding(header, fuzzed);

  morvik::ScanSettings in_parts;
  in_parts.threads = 3;
  in_parts.parallel_from = 0;
  in_parts.back_count_divisor = 1;
  in_parts.part_size =
      std::max<std::size_t>(1, data.size() / (1 + (header[7] ^ header[8]) % 64) + header[8] % 3);
  const Expected expected = reference(data, date_format, maximum_days);
  for (const morvik::ScanSettings& scan : {morvik::ScanSettings(), in_parts}) {
    check(data, date_format, maximum_days, scan, expected);
  }
  return 0;
}

namespace {

void check(const std::string& data, float date_format, float maximum_days,
           const morvik::ScanSettings& scan, const Expected& expected) {
  morvik::MemoryFileSystem fs;
  fs.set_file("C:\\MORVIK\\ABC.TXT", data);
  morvik::RunControl control;
  morvik::Channels channels(fs, fs, control);
  std::optional<morvik::ErrorNumber> error;
  try {
    morvik::recent_days_extraction(channels, control, "MORVIK\\ABC.TXT", "MORVIK\\ABC.CSV",
                                   date_format, maximum_days, scan);
  } catch (const morvik::RunError& e) {
    error = e.number();
  }
  // The end of the run closes what is still open.
  channels.close_all();

  FUZZ_CHECK(error == expected.error, "error %d, expected %d (M = %a, format %a)",
             error ? morvik::error_code(*error) : 0,
             expected.error ? morvik::error_code(*expected.error) : 0,
             static_cast<double>(maximum_days), static_cast<double>(date_format));
  const bool created = fs.exists("C:\\MORVIK\\ABC.CSV");
  FUZZ_CHECK(created == expected.result.has_value(), "result file %s",
             created ? "created" : "missing");
  if (created) {
    const std::string& got = fs.contents("C:\\MORVIK\\ABC.CSV");
    const std::string& want = *expected.result;
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    FUZZ_CHECK(got == want, "result of %zu bytes, expected %zu, first difference at %zu (M = %a)",
               got.size(), want.size(), at, static_cast<double>(maximum_days));
  }
  FUZZ_CHECK(fs.open_handle_count() == 0, "a handle was left open");
}

}  // namespace

// The floor for the benchmark's list of small data files: the same conversion as
// morvik-convert with its defaults (date format 2, the last 600 days), done with the fewest
// system calls a data file allows. For each base name of FLIST.DAT it makes seven calls: open,
// fstat and read of MORVIK/<name>.TXT, close, then open with O_TRUNC, write and close of
// MORVIK/<name>.CSV. It keeps the conversion's rules for every byte:
//  - the data ends at the first Ctrl-Z (byte 26) or at the end of the file, and every byte
//    before it is looked at;
//  - the kept lines are the last 600 lines ending in LF; bytes after the last LF are dropped;
//  - one CR before an LF belongs to the line end; each written line ends in CR LF;
//  - the date YYYYMMDD becomes MM/DD/YYYY, then ", " and the line from its tenth byte on (the
//    cuts of the date as the tool makes them, also for lines shorter than nine bytes);
//  - a line longer than 32,767 bytes with its LF, or an unfinished last line of that length, and
//    an empty data file are errors: the floor then gives up with exit status 1 (the benchmark's
//    data has none, so it never does there).
// The runner checks that every result file it writes equals the tool's byte for byte.
//
// It reads FLIST.DAT once (base names one a line, CR LF or LF, blanks around them dropped) and
// the data files from the current folder, as the tool does.
//
// Usage: bench_floor (in the folder that holds FLIST.DAT and MORVIK/)

#include <fcntl.h>
#include <string.h>  // memrchr
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kept_days = 600;
constexpr std::size_t line_limit = 32767;  // bytes of a line with its LF

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_floor: %s\n", what.c_str());
  std::exit(1);
}

[[noreturn]] void fail_errno(const std::string& what) { fail(what + ": " + std::strerror(errno)); }

// Reads a whole file with open, fstat, read and close into buffer (reused from file to file);
// gives its size.
std::size_t read_whole(const std::string& path, std::vector<char>& buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) fail_errno("open " + path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail_errno("fstat " + path);
  const auto size = static_cast<std::size_t>(st.st_size);
  if (buffer.size() < size) buffer.resize(size);
  std::size_t got = 0;
  while (got < size) {  // one read for a regular file; more only if the kernel gives less
    const ssize_t n = ::read(fd, buffer.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_errno("read " + path);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) fail_errno("close " + path);
  return got;
}

void write_whole(const std::string& path, const char* text, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) fail_errno("create " + path);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, text + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_errno("write " + path);
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) fail_errno("close " + path);
}

// Appends the kept line (without its LF and the one CR before it) with its date rewritten.
char* put_rewritten(char* out, std::string_view kept) {
  if (kept.size() >= 9) {  // the usual line: the cuts of the date straight into the output
    const char* k = kept.data();
    out[0] = k[4], out[1] = k[5], out[2] = '/', out[3] = k[6], out[4] = k[7], out[5] = '/';
    std::memcpy(out + 6, k, 4);
    out[10] = ',', out[11] = ' ';
    std::memcpy(out + 12, k + 9, kept.size() - 9);
    return out + 12 + (kept.size() - 9);
  }
  const std::string_view date = kept.substr(0, std::min<std::size_t>(8, kept.size()));
  const std::string_view year = date.substr(0, std::min<std::size_t>(4, date.size()));
  const std::string_view month = date.size() > 4 ? date.substr(4, 2) : std::string_view();
  const std::string_view day = date.size() > 2 ? date.substr(date.size() - 2) : date;
  for (std::string_view piece :
       {month, std::string_view("/"), day, std::string_view("/"), year, std::string_view(", ")}) {
    out = std::copy(piece.begin(), piece.end(), out);
  }
  return out;
}

// Puts into out the result file's bytes for the data in text; every byte up to the end mark is
// looked at. Gives the size of the result.
std::size_t convert(std::string_view text, const std::string& path, std::vector<char>& out) {
  const void* mark = std::memchr(text.data(), '\x1a', text.size());
  if (mark) text = text.substr(0, static_cast<const char*>(mark) - text.data());
  if (text.empty()) fail(path + ": no data (Input past end of file)");

  // Every line within the limit: from the start of a line, the last LF among the next
  // line_limit bytes begins the next step; with none there, the line is too long.
  const char* const data = text.data();
  std::size_t at = 0;
  while (text.size() - at > line_limit) {
    const void* lf = ::memrchr(data + at, '\n', line_limit);
    if (!lf) fail(path + ": a line too long (Illegal function call)");
    at = static_cast<const char*>(lf) - data + 1;
  }

  // The last kept_days LFs, found backwards; ends[0] is the LF before the first kept line (or
  // -1 for the start of the data).
  std::ptrdiff_t ends[kept_days + 1];
  std::size_t found = 0;
  std::size_t before = text.size();
  while (found <= kept_days) {
    const void* lf = ::memrchr(data, '\n', before);
    if (!lf) break;
    before = static_cast<const char*>(lf) - data;
    ends[kept_days - found++] = static_cast<std::ptrdiff_t>(before);
  }
  std::ptrdiff_t* first = ends + (kept_days + 1 - found);
  if (found <= kept_days) *--first = -1;  // fewer lines than kept_days: all of them
  const std::ptrdiff_t* last = ends + kept_days;

  // Each line gains at most 4 bytes (its date's 3 extra bytes and the CR); a short one 12.
  const std::size_t kept_bytes = static_cast<std::size_t>(*last - *first);
  if (out.size() < kept_bytes + 13 * static_cast<std::size_t>(last - first)) {
    out.resize(kept_bytes + 13 * static_cast<std::size_t>(last - first));
  }
  char* o = out.data();
  for (const std::ptrdiff_t* end = first; end != last; ++end) {
    std::string_view kept(data + end[0] + 1, static_cast<std::size_t>(end[1] - end[0] - 1));
    if (!kept.empty() && kept.back() == '\r') kept.remove_suffix(1);
    o = put_rewritten(o, kept);
    *o++ = '\r';
    *o++ = '\n';
  }
  return static_cast<std::size_t>(o - out.data());
}

std::vector<std::string> list_names(std::vector<char>& buffer) {
  std::string_view list(buffer.data(), read_whole("FLIST.DAT", buffer));
  list = list.substr(0, list.find('\x1a'));
  std::vector<std::string> names;
  while (!list.empty()) {
    const std::size_t end = std::min(list.find('\n'), list.size());
    std::string_view name = list.substr(0, end);
    list.remove_prefix(std::min(end + 1, list.size()));
    if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    names.emplace_back(name);
  }
  return names;
}

}  // namespace

int main() {
  // Both buffers are reused from file to file, so that memory is asked for only now and then.
  std::vector<char> buffer(1 << 20), out(1 << 20);
  for (const std::string& name : list_names(buffer)) {
    const std::string data = "MORVIK/" + name + ".TXT";
    const std::size_t size = read_whole(data, buffer);
    const std::size_t result = convert(std::string_view(buffer.data(), size), data, out);
    write_whole("MORVIK/" + name + ".CSV", out.data(), result);
  }
  return 0;
}

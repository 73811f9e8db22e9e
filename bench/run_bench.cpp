// Benchmark of morvik-convert: the conversion of a 1 GiB data file against `wc -l` and a
// two-pass mawk program, the peak resident memory for a 1 GiB and a 1 MiB file, and a list of
// 2,000 small files against one `wc -l` over them.
//
// It writes its own data, runs every command once as warm-up so that all timed runs read
// from the page cache, then runs the commands in interleaved rounds and prints medians.
// Each command runs in a fresh child made by fork() from this small process; its peak
// resident memory is the ru_maxrss that wait4() reports for it. (A child made with vfork or
// posix_spawn would inherit this process's peak, which is why the runner is not a script.)
//
// Usage: run_bench --tool PATH --data DIR
// Environment: BENCH_ROUNDS (timed rounds, default 5); BENCH_BIG_MIB (size of the big data
// file in MiB, default 1024, for trial runs only).

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kib = 1024;
constexpr std::uint64_t mib = 1024 * kib;
constexpr int list_files = 2000;
constexpr int list_file_lines = 700;
constexpr int pattern_lines = 8192;
constexpr int kept_days = 600;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "run_bench: %s\n", message.c_str());
  std::exit(1);
}

[[noreturn]] void die_errno(const std::string& what) {
  die(what + ": " + std::strerror(errno));
}

// ---------------------------------------------------------------------------------------
// Data

// Daily lines as the data source writes them: YYYYMMDD,open,high,low,close,volume, one per
// trading day (weekdays), prices on a random walk. Fixed seed, so every run writes the same.
struct Pattern {
  std::string text;
  std::vector<std::size_t> line_start;  // line_start[i]: offset of line i; last: text.size()
};

Pattern make_pattern(int lines) {
  Pattern p;
  std::mt19937_64 random(20070101);
  std::normal_distribution<double> step(0.0, 0.018);
  std::uniform_real_distribution<double> wick(0.0, 0.012);
  std::uniform_int_distribution<long> volume(40000, 3500000);
  static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = 1990, month = 1, day = 2, weekday = 2;  // 2 January 1990 was a Tuesday
  double close = 24.0;
  char line[128];
  for (int i = 0; i < lines; ++i) {
    double open = close;
    close = std::clamp(close * std::exp(step(random)), 0.25, 4000.0);
    double high = std::max(open, close) * (1.0 + wick(random));
    double low = std::min(open, close) * (1.0 - wick(random));
    int n = std::snprintf(line, sizeof line, "%04d%02d%02d,%.2f,%.2f,%.2f,%.2f,%ld\n", year,
                          month, day, open, high, low, close, volume(random));
    p.line_start.push_back(p.text.size());
    p.text.append(line, static_cast<std::size_t>(n));
    do {  // next weekday
      weekday = (weekday + 1) % 7;
      bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      int length = month_days[month - 1] + (month == 2 && leap ? 1 : 0);
      if (++day > length) {
        day = 1;
        if (++month > 12) month = 1, ++year;
      }
    } while (weekday == 0 || weekday == 6);
  }
  p.line_start.push_back(p.text.size());
  return p;
}

void write_all(int fd, const char* data, std::size_t size, const std::string& path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      die_errno("write " + path);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void write_file(const std::string& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) die_errno("create " + path);
  write_all(fd, content.data(), content.size(), path);
  if (::close(fd) != 0) die_errno("close " + path);
}

struct DataFile {
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
};

// Fills a data file with whole lines of the repeated pattern, as many as fit in target bytes,
// in writes of about 8 MiB.
DataFile write_repeated(const std::string& path, const Pattern& p, std::uint64_t target) {
  DataFile file;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) die_errno("create " + path);
  const std::size_t copies = std::max<std::size_t>(1, 8 * mib / p.text.size());
  std::string chunk;
  chunk.reserve(copies * p.text.size());
  for (std::size_t i = 0; i < copies; ++i) chunk += p.text;
  const std::uint64_t chunk_lines = copies * pattern_lines;
  for (const std::string* piece : {static_cast<const std::string*>(&chunk), &p.text}) {
    const std::uint64_t piece_lines = piece == &chunk ? chunk_lines : pattern_lines;
    while (file.bytes + piece->size() <= target) {
      write_all(fd, piece->data(), piece->size(), path);
      file.bytes += piece->size();
      file.lines += piece_lines;
    }
  }
  std::size_t n = 0;
  while (file.bytes + p.line_start[n + 1] <= target) ++n;
  write_all(fd, p.text.data(), p.line_start[n], path);
  file.bytes += p.line_start[n];
  file.lines += n;
  if (::close(fd) != 0) die_errno("close " + path);
  return file;
}

void make_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) die_errno("mkdir " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string list_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "D%04d", i + 1);
  return name;
}

struct DataSet {
  std::string dir;
  DataFile big, small;
  std::uint64_t list_bytes = 0;
};

const char* const awk_program =
    "NR == FNR { n++; next }\n"
    "FNR > n - 600 { printf \"%s/%s/%s, %s\\r\\n\", substr($0, 5, 2), substr($0, 7, 2), "
    "substr($0, 1, 4), substr($0, 10) }\n";

// Writes the data set into dir: big/ (the big data file BIG), mib/ (the 1 MiB file MIB1),
// list/ and list-new/ (the same 2,000 files of 700 lines each), each with its FLIST.DAT and
// MORVIK/ folder. An existing set written with the same sizes is kept.
DataSet prepare_data(const std::string& dir, std::uint64_t big_target) {
  DataSet set;
  set.dir = dir;
  std::ostringstream id;
  id << "morvik-bench data 2: big " << big_target << ", mib " << mib << ", list " << list_files
     << "x" << list_file_lines << "\n";
  const std::string stamp_path = dir + "/stamp";
  {
    std::ifstream stamp(stamp_path);
    std::string first, sizes;
    if (stamp && std::getline(stamp, first) && std::getline(stamp, sizes) &&
        first + "\n" == id.str()) {
      std::istringstream in(sizes);
      in >> set.big.bytes >> set.big.lines >> set.small.bytes >> set.small.lines >>
          set.list_bytes;
      struct stat st{};
      if (in && ::stat((dir + "/big/MORVIK/BIG.TXT").c_str(), &st) == 0 &&
          static_cast<std::uint64_t>(st.st_size) == set.big.bytes) {
        std::printf("data: reusing %s\n", dir.c_str());
        return set;
      }
    }
  }
  std::printf("data: writing %s ...\n", dir.c_str());
  std::fflush(stdout);
  ::unlink(stamp_path.c_str());

  // The writing runs in a child of its own, so that its buffers never count in the peak
  // memory that this process hands to the children it measures.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) die_errno("pipe");
  pid_t pid = ::fork();
  if (pid < 0) die_errno("fork");
  if (pid == 0) {
    ::close(pipe_fds[0]);
    make_dir(dir);
    for (const char* sub : {"/big", "/big/MORVIK", "/mib", "/mib/MORVIK", "/list",
                            "/list/MORVIK", "/list-new", "/list-new/MORVIK"}) {
      make_dir(dir + sub);
    }
    const Pattern p = make_pattern(pattern_lines);
    DataSet made;
    made.big = write_repeated(dir + "/big/MORVIK/BIG.TXT", p, big_target);
    made.small = write_repeated(dir + "/mib/MORVIK/MIB1.TXT", p, mib);
    write_file(dir + "/big/FLIST.DAT", "BIG\r\n");
    write_file(dir + "/mib/FLIST.DAT", "MIB1\r\n");
    write_file(dir + "/big/convert.awk", awk_program);
    std::string names;
    for (int i = 0; i < list_files; ++i) {
      std::size_t first = static_cast<std::size_t>(i) * 613 % (pattern_lines - list_file_lines);
      std::size_t from = p.line_start[first], to = p.line_start[first + list_file_lines];
      for (const char* sub : {"/list/MORVIK/", "/list-new/MORVIK/"}) {
        write_file(dir + sub + list_name(i) + ".TXT", p.text.substr(from, to - from));
      }
      made.list_bytes += to - from;
      names += list_name(i) + "\r\n";
    }
    write_file(dir + "/list/FLIST.DAT", names);
    write_file(dir + "/list-new/FLIST.DAT", names);
    write_file(dir + "/answers", "\n\n\n");
    std::ostringstream sizes;
    sizes << made.big.bytes << ' ' << made.big.lines << ' ' << made.small.bytes << ' '
          << made.small.lines << ' ' << made.list_bytes << '\n';
    write_file(stamp_path, id.str() + sizes.str());
    std::string reply = sizes.str();
    write_all(pipe_fds[1], reply.data(), reply.size(), "pipe");
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string reply;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) reply.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    die("writing the data failed");
  }
  std::istringstream in(reply);
  in >> set.big.bytes >> set.big.lines >> set.small.bytes >> set.small.lines >> set.list_bytes;
  if (!in) die("writing the data gave no sizes");
  return set;
}

// ---------------------------------------------------------------------------------------
// Running commands

struct Command {
  std::string label;
  std::vector<std::string> argv;
  std::string cwd;
  std::string stdin_path;   // empty: /dev/null
  std::string stdout_path;  // empty: /dev/null; otherwise created anew
  std::string clear_dir;    // when set: its *.CSV files are removed before the run, untimed
};

struct Sample {
  double wall = 0, user = 0, sys = 0;
  long max_rss_kib = 0;
};

double seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

double now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

void remove_results(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) die_errno("opendir " + dir);
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".CSV") == 0) {
      if (::unlink((dir + "/" + name).c_str()) != 0) die_errno("unlink " + name);
    }
  }
  ::closedir(d);
}

Sample run(const Command& c) {
  if (!c.clear_dir.empty()) remove_results(c.clear_dir);
  std::vector<char*> argv;
  for (const std::string& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const double start = now();
  pid_t pid = ::fork();
  if (pid < 0) die_errno("fork");
  if (pid == 0) {
    if (::chdir(c.cwd.c_str()) != 0) ::_exit(126);
    int in = ::open(c.stdin_path.empty() ? "/dev/null" : c.stdin_path.c_str(), O_RDONLY);
    int out = c.stdout_path.empty()
                  ? ::open("/dev/null", O_WRONLY)
                  : ::open(c.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(126);
    ::close(in);
    ::close(out);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) die_errno("wait4");
  }
  Sample s;
  s.wall = now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    die(c.label + " failed (status " + std::to_string(status) + ")");
  }
  s.user = seconds(usage.ru_utime);
  s.sys = seconds(usage.ru_stime);
  s.max_rss_kib = usage.ru_maxrss;  // KiB on Linux
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Series {
  std::vector<Sample> samples;
  double wall() const { return median(pick(&Sample::wall)); }
  double user() const { return median(pick(&Sample::user)); }
  double sys() const { return median(pick(&Sample::sys)); }
  double min_wall() const {
    std::vector<double> v = walls();
    return *std::min_element(v.begin(), v.end());
  }
  double max_wall() const {
    std::vector<double> v = walls();
    return *std::max_element(v.begin(), v.end());
  }
  long max_rss() const {
    long m = 0;
    for (const Sample& s : samples) m = std::max(m, s.max_rss_kib);
    return m;
  }
  std::vector<double> walls() const { return pick(&Sample::wall); }
  std::vector<double> pick(double Sample::*field) const {
    std::vector<double> v;
    for (const Sample& s : samples) v.push_back(s.*field);
    return v;
  }
};

// ---------------------------------------------------------------------------------------
// Checks and the machine

std::size_t count_crlf_lines(const std::string& text, bool& all_crlf) {
  std::size_t lines = 0;
  all_crlf = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    ++lines;
    if (i == 0 || text[i - 1] != '\r') all_crlf = false;
  }
  if (!text.empty() && text.back() != '\n') all_crlf = false;
  return lines;
}

// The result file must hold the last 600 lines, each ending in CR LF.
void check_result(const std::string& path) {
  bool crlf = false;
  std::size_t lines = count_crlf_lines(read_file(path), crlf);
  if (lines != static_cast<std::size_t>(kept_days) || !crlf) {
    die(path + ": expected " + std::to_string(kept_days) + " CR LF lines, found " +
        std::to_string(lines));
  }
}

std::string first_match(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::size_t colon = line.find(':');
    std::string value = colon == std::string::npos ? line : line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    return value;
  }
  return "unknown";
}

std::string describe_machine() {
  std::ostringstream out;
  out << "machine: " << ::sysconf(_SC_NPROCESSORS_ONLN) << " CPUs (nproc), "
      << first_match("/proc/cpuinfo", "model name") << ", MemTotal "
      << first_match("/proc/meminfo", "MemTotal");
  utsname u{};
  if (::uname(&u) == 0) out << ", " << u.sysname << " " << u.release;
  std::time_t t = std::time(nullptr);
  char date[64];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&t));
  out << "\ndate: " << date;
  return out.str();
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

std::string mib_text(long kib_value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f MiB", kib_value / 1024.0);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string tool, data;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key == "--tool") {
      tool = argv[i + 1];
    } else if (key == "--data") {
      data = argv[i + 1];
    } else {
      die("unknown option " + key);
    }
  }
  if (tool.empty() || data.empty()) die("usage: run_bench --tool PATH --data DIR");
  char resolved[PATH_MAX];
  if (!::realpath(tool.c_str(), resolved)) die_errno(tool);
  tool = resolved;
  make_dir(data);
  if (!::realpath(data.c_str(), resolved)) die_errno(data);
  data = resolved;

  int rounds = 5;
  if (const char* r = std::getenv("BENCH_ROUNDS")) rounds = std::atoi(r);
  if (rounds < 1) die("BENCH_ROUNDS must be at least 1");
  std::uint64_t big_mib = 1024;
  if (const char* b = std::getenv("BENCH_BIG_MIB")) big_mib = std::strtoull(b, nullptr, 10);
  if (big_mib < 2) die("BENCH_BIG_MIB must be at least 2");

  std::printf("morvik-convert benchmark\ntool: %s\n%s\n", tool.c_str(),
              describe_machine().c_str());
  const DataSet set = prepare_data(data, big_mib * mib);
  std::printf(
      "data: big file %llu bytes, %llu lines (2^24 = 16777216); 1 MiB file %llu bytes, %llu "
      "lines;\n      list of %d files of %d lines, %llu bytes in all\n",
      static_cast<unsigned long long>(set.big.bytes),
      static_cast<unsigned long long>(set.big.lines),
      static_cast<unsigned long long>(set.small.bytes),
      static_cast<unsigned long long>(set.small.lines), list_files, list_file_lines,
      static_cast<unsigned long long>(set.list_bytes));

  const std::string answers = data + "/answers";
  const std::string big = data + "/big", list = data + "/list", small = data + "/mib";
  const std::string list_new = data + "/list-new";
  std::vector<std::string> wc_list{"wc", "-l"};
  for (int i = 0; i < list_files; ++i) wc_list.push_back("MORVIK/" + list_name(i) + ".TXT");

  enum {
    tool_big,
    wc_big,
    awk_big,
    tool_small,
    tool_list,
    wc_over_list,
    tool_list_new,
    true_floor,
    count
  };
  std::vector<Command> commands(count);
  commands[tool_big] = {"morvik-convert, big file", {tool}, big, answers, "", ""};
  commands[wc_big] = {"wc -l, big file", {"wc", "-l", "MORVIK/BIG.TXT"}, big, "", "", ""};
  commands[awk_big] = {"mawk, big file",
                       {"mawk", "-f", "convert.awk", "MORVIK/BIG.TXT", "MORVIK/BIG.TXT"},
                       big, "", big + "/AWK.CSV", ""};
  commands[tool_small] = {"morvik-convert, 1 MiB file", {tool}, small, answers, "", ""};
  commands[tool_list] = {"morvik-convert, 2,000 files", {tool}, list, answers, "", ""};
  commands[wc_over_list] = {"wc -l, 2,000 files", wc_list, list, "", "", ""};
  commands[tool_list_new] = {
      "morvik-convert, 2,000 new", {tool}, list_new, answers, "", list_new + "/MORVIK"};
  commands[true_floor] = {"/bin/true", {"true"}, data, "", "", ""};

  // Warm-up: every command once, so that every timed run reads from the page cache; then the
  // results are checked, so that the timed runs are known to do the full work.
  std::printf("warm-up: every command ran once before timing; all timed runs read from the "
              "page cache\n");
  std::fflush(stdout);
  for (const Command& c : commands) run(c);
  if (read_file(big + "/MORVIK/BIG.CSV") != read_file(big + "/AWK.CSV")) {
    die("the big file's result differs from the mawk result");
  }
  check_result(big + "/MORVIK/BIG.CSV");
  check_result(small + "/MORVIK/MIB1.CSV");
  for (int i = 0; i < list_files; ++i) {
    check_result(list + "/MORVIK/" + list_name(i) + ".CSV");
    check_result(list_new + "/MORVIK/" + list_name(i) + ".CSV");
  }
  std::printf("checked: the big file's result equals the mawk result byte for byte; every "
              "result holds %d CR LF lines\n", kept_days);

  std::vector<Series> series(count);
  for (int r = 0; r < rounds; ++r) {
    std::printf("round %d of %d\n", r + 1, rounds);
    std::fflush(stdout);
    // Interleaved, and each round starts one command further on.
    for (int k = 0; k < count; ++k) {
      int i = (r + k) % count;
      series[i].samples.push_back(run(commands[i]));
    }
  }

  auto line = [&](int i) {
    const Series& s = series[i];
    std::printf("  %-28s %8.3f s  (min %.3f, max %.3f; user %.3f, sys %.3f)  peak RSS %s\n",
                commands[i].label.c_str(), s.wall(), s.min_wall(), s.max_wall(), s.user(),
                s.sys(), mib_text(s.max_rss()).c_str());
  };
  std::printf("\nmedians of %d interleaved rounds (wall time; user and sys from wait4)\n",
              rounds);
  for (int i = 0; i < count; ++i) line(i);

  const double big_ratio = series[tool_big].wall() / series[wc_big].wall();
  const double awk_ratio = series[awk_big].wall() / series[tool_big].wall();
  std::printf("\nbig file conversion, %.0f MiB (defaults: date format 2, 600 days)\n",
              set.big.bytes / static_cast<double>(mib));
  std::printf("  throughput               %8.2f GB/s\n",
              set.big.bytes / series[tool_big].wall() / 1e9);
  std::printf("  morvik-convert / wc -l   %8.2f   target at most 1.5     %s\n", big_ratio,
              verdict(big_ratio <= 1.5));
  std::printf("  mawk / morvik-convert    %8.2f   target at least 10     %s\n", awk_ratio,
              verdict(awk_ratio >= 10));

  const long rss_big = series[tool_big].max_rss(), rss_small = series[tool_small].max_rss();
  const double rss_gap = std::abs(rss_big - rss_small) / static_cast<double>(rss_small);
  std::printf("\npeak resident memory (largest ru_maxrss of the timed runs; /bin/true forked "
              "the same way: %s)\n", mib_text(series[true_floor].max_rss()).c_str());
  std::printf("  big file                 %s\n", mib_text(rss_big).c_str());
  std::printf("  1 MiB file               %s\n", mib_text(rss_small).c_str());
  std::printf("  target at most 8 MiB                 %s\n",
              verdict(rss_big <= 8 * 1024 && rss_small <= 8 * 1024));
  std::printf("  same for both (within 5%%: %.1f%%)     %s\n", rss_gap * 100,
              verdict(rss_gap <= 0.05));

  const double list_ratio = series[tool_list].wall() / series[wc_over_list].wall();
  std::printf("\n%d files of %d lines, each result file there from the run before and "
              "overwritten\n", list_files, list_file_lines);
  std::printf("  time per file            %8.1f us\n",
              series[tool_list].wall() / list_files * 1e6);
  std::printf("  morvik-convert / wc -l   %8.2f   target at most 4       %s\n", list_ratio,
              verdict(list_ratio <= 4));
  const double new_ratio = series[tool_list_new].wall() / series[wc_over_list].wall();
  std::printf("  the same into a folder without result files (\"2,000 new\": every result file "
              "is created)\n");
  std::printf("  time per file            %8.1f us\n",
              series[tool_list_new].wall() / list_files * 1e6);
  std::printf("  morvik-convert / wc -l   %8.2f   target at most 4       %s\n", new_ratio,
              verdict(new_ratio <= 4));
  if (set.big.lines <= (1u << 24)) {
    std::printf("\nnote: BENCH_BIG_MIB made the big file too small to pass 2^24 lines\n");
  }
  return 0;
}

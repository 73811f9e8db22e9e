// Benchmark of morvik-convert against what the machine allows:
//  - a 1 GiB data file with the defaults (date format 2, 600 days) against `cat >/dev/null`,
//    `wc -l` and a two-pass mawk program doing the same conversion;
//  - the same file with every day kept, in both date formats, against `cat > file`;
//  - each of these with every CPU this process may use, and again pinned to one CPU as
//    `taskset -c 0` does (the tool takes its threads from the CPUs it may run on);
//  - a list of 2,000 small data files of 600 to 2,000 lines, in microseconds a file, against
//    bench_floor, a program that does the same conversion with only seven system calls a file
//    (open, fstat, read, close, then open with O_TRUNC, write, close);
//  - the peak resident memory of the tool for the 1 GiB file, a 48 MiB file (big enough for
//    the tool's threads, as the 1 GiB file is) and a 1 MiB file (read by one thread);
//  - how busy the machine was with other work while the timed rounds ran.
//
// It writes its own data, runs every command once as warm-up so that all timed runs read
// from the page cache, checks every result file of the warm-up, then runs the commands in
// interleaved rounds and prints medians. Each command runs in a fresh child made by fork()
// from this small process; its peak resident memory is the ru_maxrss that wait4() reports
// for it. (A child made with vfork or posix_spawn would inherit this process's peak, which is
// why the runner is not a script.)
//
// Usage: run_bench --tool PATH --floor PATH --data DIR
// Environment: BENCH_ROUNDS (timed rounds, default 5); BENCH_BIG_MIB (size of the big data
// file in MiB, default 1024, for trial runs only).

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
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
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr std::uint64_t kib = 1024;
constexpr std::uint64_t mib = 1024 * kib;
// The texts printed say these numbers too.
constexpr int list_files = 2000;
constexpr int list_min_lines = 600;
constexpr int list_max_lines = 2000;
constexpr int pattern_lines = 8192;
constexpr int kept_days = 600;
// A maximum-days answer above any line count of the data: every day is kept.
constexpr const char* all_days_answer = "99999999";

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "run_bench: %s\n", message.c_str());
  std::exit(1);
}

[[noreturn]] void die_errno(const std::string& what) { die(what + ": " + std::strerror(errno)); }

// Runs work in a child of its own and waits for it, so that the memory it takes never counts
// in the peak memory that this process hands to the children it measures. The child's exit
// status 0 means success; anything else ends the benchmark with failure.
void in_child(const std::string& what, const std::function<void()>& work) {
  std::fflush(stdout);
  pid_t pid = ::fork();
  if (pid < 0) die_errno("fork");
  if (pid == 0) {
    work();
    std::fflush(stdout);
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) die_errno("waitpid");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(what + " failed");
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
    int n = std::snprintf(line, sizeof line, "%04d%02d%02d,%.2f,%.2f,%.2f,%.2f,%ld\n", year, month,
                          day, open, high, low, close, volume(random));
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

// The result of the pattern's first `lines` lines with every day kept: each line with its
// date rewritten (date format 2) or unchanged (format 1), ended by CR LF. Written here from
// the conversion's rules, independently of the tool, to check its results.
std::string convert_pattern(const Pattern& p, std::size_t lines, bool rewrite) {
  std::string out;
  for (std::size_t i = 0; i < lines; ++i) {
    std::string_view line(p.text.data() + p.line_start[i],
                          p.line_start[i + 1] - p.line_start[i] - 1);  // without the LF
    if (rewrite) {
      out.append(line.substr(4, 2)).append("/").append(line.substr(6, 2)).append("/");
      out.append(line.substr(0, 4)).append(", ").append(line.substr(9));
    } else {
      out.append(line);
    }
    out.append("\r\n");
  }
  return out;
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

// Another name for an existing file (the same data, read from the same page cache).
void link_file(const std::string& from, const std::string& to) {
  if (::unlink(to.c_str()) != 0 && errno != ENOENT) die_errno("unlink " + to);
  if (::link(from.c_str(), to.c_str()) != 0) die_errno("link " + to);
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

// The lines of list file i: from 600 to 2,000, spread over the whole range.
int list_lines(int i) { return list_min_lines + i * 7919 % (list_max_lines - list_min_lines + 1); }

// The folders with the list of small files: the tool and the floor each convert the same data
// files (hard links) once with the result files there from the run before and once into a
// folder from which they are removed before each run.
const char* const list_dirs[] = {"/list", "/list-new", "/floor", "/floor-new"};

// A data file just above the size from which the tool scans with threads (32 MiB), so that its
// peak memory is compared with the big file's along the same path.
constexpr std::uint64_t threads_file_mib = 48;

struct DataSet {
  std::string dir;
  DataFile big, small, threads;
  std::uint64_t list_bytes = 0;
};

const char* const awk_program =
    "NR == FNR { n++; next }\n"
    "FNR > n - 600 { printf \"%s/%s/%s, %s\\r\\n\", substr($0, 5, 2), substr($0, 7, 2), "
    "substr($0, 1, 4), substr($0, 10) }\n";

// Writes the data set into dir: big/ (the big data file BIG) and big-all/ (the same file
// under another name, for the runs that keep every day), mib/ (the 1 MiB file MIB1), threads/
// (the 48 MiB file THR), and
// the four list folders of list_dirs, each with its FLIST.DAT and MORVIK/ folder; the answers
// for the tool's two prompts and its closing pause. An existing set written with the same
// sizes is kept.
DataSet prepare_data(const std::string& dir, std::uint64_t big_target) {
  DataSet set;
  set.dir = dir;
  std::ostringstream id;
  id << "morvik-bench data 4: big " << big_target << ", mib " << mib << ", threads "
     << threads_file_mib << " MiB, list " << list_files << "x" << list_min_lines << "-"
     << list_max_lines << "\n";
  const std::string stamp_path = dir + "/stamp";
  {
    std::ifstream stamp(stamp_path);
    std::string first, sizes;
    if (stamp && std::getline(stamp, first) && std::getline(stamp, sizes) &&
        first + "\n" == id.str()) {
      std::istringstream in(sizes);
      in >> set.big.bytes >> set.big.lines >> set.small.bytes >> set.small.lines >>
          set.threads.bytes >> set.threads.lines >> set.list_bytes;
      struct stat st {};
      if (in && ::stat((dir + "/big/MORVIK/BIG.TXT").c_str(), &st) == 0 &&
          static_cast<std::uint64_t>(st.st_size) == set.big.bytes) {
        std::printf("data: reusing %s\n", dir.c_str());
        return set;
      }
    }
  }
  std::printf("data: writing %s ...\n", dir.c_str());
  ::unlink(stamp_path.c_str());

  std::string reply_path = dir + "/sizes";
  in_child("writing the data", [&] {
    make_dir(dir);
    for (const char* sub : {"/big", "/big-all", "/mib", "/threads"}) {
      make_dir(dir + sub);
      make_dir(dir + sub + "/MORVIK");
    }
    for (const char* sub : list_dirs) {
      make_dir(dir + sub);
      make_dir(dir + sub + "/MORVIK");
    }
    const Pattern p = make_pattern(pattern_lines);
    DataSet made;
    made.big = write_repeated(dir + "/big/MORVIK/BIG.TXT", p, big_target);
    link_file(dir + "/big/MORVIK/BIG.TXT", dir + "/big-all/MORVIK/BIG.TXT");
    made.small = write_repeated(dir + "/mib/MORVIK/MIB1.TXT", p, mib);
    write_file(dir + "/big/FLIST.DAT", "BIG\r\n");
    write_file(dir + "/big-all/FLIST.DAT", "BIG\r\n");
    write_file(dir + "/mib/FLIST.DAT", "MIB1\r\n");
    made.threads = write_repeated(dir + "/threads/MORVIK/THR.TXT", p, threads_file_mib * mib);
    write_file(dir + "/threads/FLIST.DAT", "THR\r\n");
    write_file(dir + "/big/convert.awk", awk_program);
    std::string names;
    for (int i = 0; i < list_files; ++i) {
      const int lines = list_lines(i);
      std::size_t first = static_cast<std::size_t>(i) * 613 % (pattern_lines - lines);
      std::size_t from = p.line_start[first], to = p.line_start[first + lines];
      const std::string data = "/MORVIK/" + list_name(i) + ".TXT";
      write_file(dir + list_dirs[0] + data, p.text.substr(from, to - from));
      for (std::size_t d = 1; d < std::size(list_dirs); ++d) {
        link_file(dir + list_dirs[0] + data, dir + list_dirs[d] + data);
      }
      made.list_bytes += to - from;
      names += list_name(i) + "\r\n";
    }
    for (const char* sub : list_dirs) write_file(dir + sub + "/FLIST.DAT", names);
    write_file(dir + "/answers", "\n\n\n");
    write_file(dir + "/answers-all-1", std::string("1\n") + all_days_answer + "\n\n");
    write_file(dir + "/answers-all-2", std::string("\n") + all_days_answer + "\n\n");
    std::ostringstream sizes;
    sizes << made.big.bytes << ' ' << made.big.lines << ' ' << made.small.bytes << ' '
          << made.small.lines << ' ' << made.threads.bytes << ' ' << made.threads.lines << ' '
          << made.list_bytes << '\n';
    write_file(reply_path, sizes.str());
    write_file(stamp_path, id.str() + sizes.str());
  });
  std::istringstream in(read_file(reply_path));
  in >> set.big.bytes >> set.big.lines >> set.small.bytes >> set.small.lines >> set.threads.bytes >>
      set.threads.lines >> set.list_bytes;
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
  int pinned_cpu = -1;      // when 0 or more: the command may run on that CPU only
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
    if (c.pinned_cpu >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(c.pinned_cpu, &one);
      if (::sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(126);
    }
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
// Checks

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

// The big file's result with every day kept: the converted pattern once for each copy of the
// pattern in the data file, then its first lines; read in pieces, in a child of its own.
void check_all_days(const std::string& path, const DataFile& big, bool rewrite) {
  in_child("checking " + path, [&] {
    const Pattern p = make_pattern(pattern_lines);
    const std::string whole = convert_pattern(p, pattern_lines, rewrite);
    const std::string tail = convert_pattern(p, big.lines % pattern_lines, rewrite);
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + path);
    std::string piece(whole.size(), '\0');
    auto expect = [&](const std::string& want, std::uint64_t copy) {
      piece.resize(want.size());
      if (!in.read(piece.data(), static_cast<std::streamsize>(want.size())) || piece != want) {
        die(path + ": differs from the expected result in copy " + std::to_string(copy) +
            " of the data's pattern");
      }
    };
    const std::uint64_t copies = big.lines / pattern_lines;
    for (std::uint64_t i = 0; i < copies; ++i) expect(whole, i);
    expect(tail, copies);
    if (in.peek() != std::char_traits<char>::eof()) die(path + ": longer than expected");
  });
}

void check_same(const std::string& a, const std::string& b) {
  if (read_file(a) != read_file(b)) die(a + " and " + b + " differ");
}

std::uint64_t file_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) die_errno(path);
  return static_cast<std::uint64_t>(st.st_size);
}

// ---------------------------------------------------------------------------------------
// The machine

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

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  in >> one >> five >> fifteen;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
  return text;
}

// The CPU time that every CPU of the machine spent busy, from /proc/stat, in seconds.
double machine_busy_seconds() {
  std::ifstream in("/proc/stat");
  std::string name;
  unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0,
                     steal = 0;
  in >> name >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
  if (!in || name != "cpu") return 0;
  return static_cast<double>(user + nice + system + irq + softirq + steal) /
         static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double children_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string describe_machine(int allowed_cpus) {
  std::ostringstream out;
  out << "machine: " << ::sysconf(_SC_NPROCESSORS_ONLN) << " CPUs online, " << allowed_cpus
      << " of them for this run (sched_getaffinity), " << first_match("/proc/cpuinfo", "model name")
      << ", MemTotal " << first_match("/proc/meminfo", "MemTotal");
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
  std::string tool, floor, data;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key == "--tool") {
      tool = argv[i + 1];
    } else if (key == "--floor") {
      floor = argv[i + 1];
    } else if (key == "--data") {
      data = argv[i + 1];
    } else {
      die("unknown option " + key);
    }
  }
  if (tool.empty() || floor.empty() || data.empty()) {
    die("usage: run_bench --tool PATH --floor PATH --data DIR");
  }
  char resolved[PATH_MAX];
  for (std::string* path : {&tool, &floor}) {
    if (!::realpath(path->c_str(), resolved)) die_errno(*path);
    *path = resolved;
  }
  make_dir(data);
  if (!::realpath(data.c_str(), resolved)) die_errno(data);
  data = resolved;

  int rounds = 5;
  if (const char* r = std::getenv("BENCH_ROUNDS")) rounds = std::atoi(r);
  if (rounds < 1) die("BENCH_ROUNDS must be at least 1");
  std::uint64_t big_mib = 1024;
  if (const char* b = std::getenv("BENCH_BIG_MIB")) big_mib = std::strtoull(b, nullptr, 10);
  if (big_mib < 2) die("BENCH_BIG_MIB must be at least 2");

  // The pinned runs take the first CPU this process may use (CPU 0 unless it is itself
  // restricted), as `taskset -c 0` would.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) die_errno("sched_getaffinity");
  const int allowed_cpus = CPU_COUNT(&allowed);
  int one_cpu = 0;
  while (!CPU_ISSET(one_cpu, &allowed)) ++one_cpu;

  std::printf(
      "morvik-convert benchmark\ntool: %s\nfloor: %s\n%s\nload average at the start: "
      "%s\n",
      tool.c_str(), floor.c_str(), describe_machine(allowed_cpus).c_str(), load_average().c_str());
  const DataSet set = prepare_data(data, big_mib * mib);
  std::printf(
      "data: big file %llu bytes, %llu lines (2^24 = 16777216); 1 MiB file %llu bytes, %llu "
      "lines;\n      48 MiB file %llu bytes, %llu lines; list of 2,000 files of 600 to 2,000 "
      "lines, %llu bytes in all\n",
      static_cast<unsigned long long>(set.big.bytes),
      static_cast<unsigned long long>(set.big.lines),
      static_cast<unsigned long long>(set.small.bytes),
      static_cast<unsigned long long>(set.small.lines),
      static_cast<unsigned long long>(set.threads.bytes),
      static_cast<unsigned long long>(set.threads.lines),
      static_cast<unsigned long long>(set.list_bytes));

  const std::string answers = data + "/answers";
  const std::string big = data + "/big", big_all = data + "/big-all", small = data + "/mib";
  const std::string threads = data + "/threads";
  const std::string list = data + list_dirs[0], list_new = data + list_dirs[1];
  const std::string floor_list = data + list_dirs[2], floor_new = data + list_dirs[3];
  const std::string big_data = "MORVIK/BIG.TXT", cat_copy = big_all + "/CAT.OUT";
  const std::string pin_note = " (CPU " + std::to_string(one_cpu) + ")";
  const std::string one_cpu_text = "one CPU" + pin_note;

  enum {
    tool_big,
    tool_big_1,
    cat_big,
    cat_big_1,
    wc_big,
    wc_big_1,
    awk_big,
    tool_all_f1,
    tool_all_f1_1,
    tool_all_f2,
    tool_all_f2_1,
    cat_copy_all,
    cat_copy_1,
    tool_small,
    tool_threads,
    tool_list,
    floor_over_list,
    tool_list_new,
    floor_over_new,
    true_floor,
    count
  };
  std::vector<Command> commands(count);
  commands[tool_big] = {"morvik-convert, 600 days", {tool}, big, answers, "", "", -1};
  commands[cat_big] = {"cat >/dev/null", {"cat", big_data}, big, "", "", "", -1};
  commands[wc_big] = {"wc -l", {"wc", "-l", big_data}, big, "", "", "", -1};
  commands[awk_big] = {"mawk, 600 days",
                       {"mawk", "-f", "convert.awk", big_data, big_data},
                       big,
                       "",
                       big + "/AWK.CSV",
                       "",
                       -1};
  commands[tool_all_f1] = {
      "morvik-convert, all, format 1", {tool}, big_all, data + "/answers-all-1", "", "", -1};
  commands[tool_all_f2] = {
      "morvik-convert, all, format 2", {tool}, big_all, data + "/answers-all-2", "", "", -1};
  commands[cat_copy_all] = {"cat > file", {"cat", big_data}, big_all, "", cat_copy, "", -1};
  for (auto [all, one] : {std::pair{tool_big, tool_big_1},
                          {cat_big, cat_big_1},
                          {wc_big, wc_big_1},
                          {tool_all_f1, tool_all_f1_1},
                          {tool_all_f2, tool_all_f2_1},
                          {cat_copy_all, cat_copy_1}}) {
    commands[one] = commands[all];
    commands[one].label += pin_note;
    commands[one].pinned_cpu = one_cpu;
  }
  commands[tool_small] = {"morvik-convert, 1 MiB file", {tool}, small, answers, "", "", -1};
  commands[tool_threads] = {"morvik-convert, 48 MiB file", {tool}, threads, answers, "", "", -1};
  commands[tool_list] = {"morvik-convert, 2,000 files", {tool}, list, answers, "", "", -1};
  commands[floor_over_list] = {"bench_floor, 2,000 files", {floor}, floor_list, "", "", "", -1};
  commands[tool_list_new] = {"morvik-convert, 2,000 new", {tool}, list_new, answers, "",
                             list_new + "/MORVIK",        -1};
  commands[floor_over_new] = {"bench_floor, 2,000 new", {floor}, floor_new, "", "",
                              floor_new + "/MORVIK",    -1};
  commands[true_floor] = {"/bin/true", {"true"}, data, "", "", "", -1};

  // Warm-up: every command once, so that every timed run reads from the page cache; the
  // results are checked as they come, so that the timed runs are known to do the full work.
  std::printf(
      "warm-up: every command runs once before timing; all timed runs read from the "
      "page cache\n");
  std::fflush(stdout);
  for (int i = 0; i < count; ++i) {
    run(commands[i]);
    if (i == tool_all_f1 || i == tool_all_f2) {
      check_all_days(big_all + "/MORVIK/BIG.CSV", set.big, i == tool_all_f2);
    }
  }
  check_same(big + "/MORVIK/BIG.CSV", big + "/AWK.CSV");
  check_result(big + "/MORVIK/BIG.CSV");
  check_result(small + "/MORVIK/MIB1.CSV");
  check_result(threads + "/MORVIK/THR.CSV");
  if (file_size(cat_copy) != set.big.bytes) die(cat_copy + ": not a whole copy");
  for (int i = 0; i < list_files; ++i) {
    const std::string result = "/MORVIK/" + list_name(i) + ".CSV";
    check_result(list + result);
    check_same(list + result, list_new + result);
    check_same(list + result, floor_list + result);
    check_same(list + result, floor_new + result);
  }
  std::printf(
      "checked: the big file's result equals the mawk result byte for byte, and with "
      "every day kept the result\n  in each format equals the data converted here; "
      "every result of the list equals bench_floor's,\n  and every result holds %d "
      "CR LF lines\n",
      kept_days);

  std::vector<Series> series(count);
  const double busy_before = machine_busy_seconds(), own_before = children_cpu_seconds();
  const double rounds_start = now();
  for (int r = 0; r < rounds; ++r) {
    std::printf("round %d of %d\n", r + 1, rounds);
    std::fflush(stdout);
    // Interleaved, and each round starts one command further on.
    for (int k = 0; k < count; ++k) {
      int i = (r + k) % count;
      series[i].samples.push_back(run(commands[i]));
    }
  }
  const double rounds_wall = now() - rounds_start;
  const double others_busy =
      (machine_busy_seconds() - busy_before - (children_cpu_seconds() - own_before)) / rounds_wall;
  // The copies of the big file take memory on a tmpfs; only the data stays for the next run.
  ::unlink(cat_copy.c_str());
  ::unlink((big_all + "/MORVIK/BIG.CSV").c_str());

  auto line = [&](int i) {
    const Series& s = series[i];
    std::printf("  %-40s %7.3f s  (min %.3f, max %.3f; user %.3f, sys %.3f)  peak RSS %s\n",
                commands[i].label.c_str(), s.wall(), s.min_wall(), s.max_wall(), s.user(), s.sys(),
                mib_text(s.max_rss()).c_str());
  };
  std::printf("\nmedians of %d interleaved rounds (wall time; user and sys from wait4)\n", rounds);
  for (int i = 0; i < count; ++i) line(i);
  std::printf(
      "\nload: other processes kept %.1f of the %ld CPUs busy on average during the "
      "timed rounds (/proc/stat,\n  less this benchmark's own children); load average "
      "at the end %s\n",
      others_busy, ::sysconf(_SC_NPROCESSORS_ONLN), load_average().c_str());

  auto ratio = [&](int a, int b) { return series[a].wall() / series[b].wall(); };
  auto target_line = [](const char* what, double value, const char* target, bool met) {
    std::printf("  %-56s %7.3f   target %-13s %s\n", what, value, target, verdict(met));
  };
  auto info_line = [](const char* what, double value) {
    std::printf("  %-56s %7.3f\n", what, value);
  };
  std::printf("\nbig file, %.0f MiB, defaults (date format 2, 600 days)\n",
              set.big.bytes / static_cast<double>(mib));
  std::printf("  throughput, all CPUs / one CPU                           %7.2f / %.2f GB/s\n",
              set.big.bytes / series[tool_big].wall() / 1e9,
              set.big.bytes / series[tool_big_1].wall() / 1e9);
  const double all_cat = ratio(tool_big, cat_big), one_cat = ratio(tool_big_1, cat_big_1);
  target_line("morvik-convert / cat >/dev/null, all CPUs", all_cat, "at most 0.35",
              all_cat <= 0.35);
  target_line(("morvik-convert / cat >/dev/null, " + one_cpu_text).c_str(), one_cat, "at most 1.15",
              one_cat <= 1.15);
  info_line("morvik-convert / wc -l, all CPUs", ratio(tool_big, wc_big));
  info_line(("morvik-convert / wc -l, " + one_cpu_text).c_str(), ratio(tool_big_1, wc_big_1));
  info_line("wc -l / cat >/dev/null, all CPUs", ratio(wc_big, cat_big));
  const double awk_ratio = ratio(awk_big, tool_big);
  target_line("mawk / morvik-convert, all CPUs", awk_ratio, "at least 10", awk_ratio >= 10);

  // The targets are those of a run as a user starts it, with every CPU; the runs on one CPU
  // are shown beside them.
  std::printf("\nbig file, every day kept (%s days), against cat > file\n", all_days_answer);
  for (auto [tool_run, cat_run, format, cpus] :
       {std::tuple{tool_all_f1, cat_copy_all, 1, std::string("all CPUs")},
        {tool_all_f1_1, cat_copy_1, 1, one_cpu_text},
        {tool_all_f2, cat_copy_all, 2, std::string("all CPUs")},
        {tool_all_f2_1, cat_copy_1, 2, one_cpu_text}}) {
    const double r = ratio(tool_run, cat_run);
    const std::string what =
        "morvik-convert / cat > file, format " + std::to_string(format) + ", " + cpus;
    if (cpus == "all CPUs") {
      target_line(what.c_str(), r, "at most 1.45", r <= 1.45);
    } else {
      info_line(what.c_str(), r);
    }
  }

  // The target is that of the floor's seven calls, which open an existing result file with
  // O_TRUNC; into an emptied folder, where each result is created, is shown beside it.
  std::printf("\n2,000 files of 600 to 2,000 lines, defaults\n");
  for (auto [tool_run, floor_run, what] :
       {std::tuple{tool_list, floor_over_list, "result files there from the run before"},
        {tool_list_new, floor_over_new, "into a folder without result files"}}) {
    std::printf("  %s: morvik-convert %.1f us a file, bench_floor %.1f us a file\n", what,
                series[tool_run].wall() / list_files * 1e6,
                series[floor_run].wall() / list_files * 1e6);
    const double r = ratio(tool_run, floor_run);
    if (tool_run == tool_list) {
      target_line("morvik-convert / bench_floor", r, "at most 1.2", r <= 1.2);
    } else {
      info_line("morvik-convert / bench_floor", r);
    }
  }

  long rss_big = 0;
  for (int i : {tool_big, tool_big_1, tool_all_f1, tool_all_f1_1, tool_all_f2, tool_all_f2_1}) {
    rss_big = std::max(rss_big, series[i].max_rss());
  }
  const long rss_small = series[tool_small].max_rss();
  // Flat in the file's size: the big file against the 48 MiB one, both scanned by threads whose
  // buffers are fixed. The 1 MiB file is read by the program's thread alone, without them.
  const long rss_threads = series[tool_threads].max_rss();
  const double rss_gap = std::abs(rss_big - rss_threads) / static_cast<double>(rss_threads);
  std::printf(
      "\npeak resident memory of morvik-convert (largest ru_maxrss of the timed runs; "
      "/bin/true forked the same way: %s)\n",
      mib_text(series[true_floor].max_rss()).c_str());
  std::printf("  %-56s %s\n", "big file, the largest of its runs above", mib_text(rss_big).c_str());
  std::printf("  %-56s %s\n", "48 MiB file (threads, as the big file)",
              mib_text(rss_threads).c_str());
  std::printf("  %-56s %s\n", "1 MiB file (one thread)", mib_text(rss_small).c_str());
  std::printf(
      "  %-56s %s\n", "2,000 files",
      mib_text(std::max(series[tool_list].max_rss(), series[tool_list_new].max_rss())).c_str());
  std::printf("  %-66s %s\n", "target at most 8 MiB",
              verdict(rss_big <= 8 * 1024 && rss_small <= 8 * 1024 && rss_threads <= 8 * 1024));
  char flat[64];
  std::snprintf(flat, sizeof flat, "flat: big and 48 MiB within 5%% (%.1f%%)", rss_gap * 100);
  std::printf("  %-66s %s\n", flat, verdict(rss_gap <= 0.05));
  if (set.big.lines <= (1u << 24)) {
    std::printf("\nnote: BENCH_BIG_MIB made the big file too small to pass 2^24 lines\n");
  }
  return 0;
}

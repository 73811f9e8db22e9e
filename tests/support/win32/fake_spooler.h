// For the Windows printer tests: a print spooler of the test's own in place of winspool.drv
// (platform/win32/spooler.h), for what the real one cannot show. Its printer can stop taking
// bytes: WritePrinter then waits until the test lets it go on. Finding or opening the printer
// can be held the same way, and refused. It keeps what each call got. Made on the program's
// thread; its functions are called on the jobs' worker threads.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/printer.h"
#include "platform/win32/spooler.h"

namespace morvik::testing {

class FakeSpooler {
 public:
  static constexpr DWORD kJobId = 7;

  // Put in place of winspool.drv until destroyed. The destructor lets the printer go on and
  // waits (bounded) until every job's worker is done with the spooler, so that none outlives
  // it: each printer looked for is closed or was refused, and no job is at work any more.
  FakeSpooler() {
    current_ = this;
    table_.get_default_printer = &get_default_printer;
    table_.open_printer = &open_printer;
    table_.start_doc = &start_doc;
    table_.start_page = &start_page;
    table_.write = &write_printer;
    table_.end_page = &end_page;
    table_.end_doc = &end_doc;
    table_.close = &close_printer;
    table_.set_job = &set_job;
    use_spooler(&table_);
  }
  ~FakeSpooler() {
    go_on();
    let_go();
    wait_until([this] { return looked_for_ == closed_ + refused_opens_; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (print_jobs().printing && std::chrono::steady_clock::now() < deadline) Sleep(1);
    use_spooler(nullptr);
    current_ = nullptr;
  }
  FakeSpooler(const FakeSpooler&) = delete;
  FakeSpooler& operator=(const FakeSpooler&) = delete;

  // ---- What the printer does; set before the job's worker meets it.
  // WritePrinter waits from now on until go_on(), or ten seconds.
  void stop_taking() {
    std::lock_guard<std::mutex> hold(lock_);
    taking_ = false;
  }
  void go_on() {
    std::lock_guard<std::mutex> hold(lock_);
    taking_ = true;
    changed_.notify_all();
  }
  // At most this many bytes taken by each WritePrinter call.
  void take_at_most(DWORD bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    take_at_most_ = bytes;
  }
  // GetDefaultPrinter or OpenPrinter (the call, by that name) waits from now on until
  // let_go(), or ten seconds.
  void hold_at(std::string call) {
    std::lock_guard<std::mutex> hold(lock_);
    held_call_ = std::move(call);
  }
  void let_go() {
    std::lock_guard<std::mutex> hold(lock_);
    held_call_.clear();
    changed_.notify_all();
  }
  // Which call refuses: "GetDefaultPrinter" (there is no default printer), "OpenPrinter",
  // "StartDocPrinter", "WritePrinter" or "EndDocPrinter".
  void refuse(std::string call) {
    std::lock_guard<std::mutex> hold(lock_);
    refused_ = std::move(call);
  }

  // ---- What the printer saw.
  // Waits, for at most ten seconds, until done() holds; whether it did.
  template <typename Condition>
  bool wait_until(Condition done) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(10), done);
  }
  // Whether a WritePrinter call waits for go_on() now (bounded as wait_until).
  bool wait_until_stuck() {
    return wait_until([this] { return stuck_; });
  }
  // Whether a worker waits in the call that hold_at() holds now (bounded as wait_until).
  bool wait_until_held() {
    return wait_until([this] { return in_held_call_; });
  }
  bool wait_until_received(std::size_t size) {
    return wait_until([this, size] { return received_.size() >= size; });
  }
  bool wait_until_closed() {
    return wait_until([this] { return opened_ > 0 && closed_ == opened_; });
  }

  std::string received() {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
  }
  // The calls in order, by name: "StartDocPrinter RAW", "StartPagePrinter", "WritePrinter"
  // (one entry for each run of them), "EndPagePrinter", "EndDocPrinter", "SetJob delete",
  // "ClosePrinter".
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  bool stuck() {
    std::lock_guard<std::mutex> hold(lock_);
    return stuck_;
  }
  bool in_held_call() {
    std::lock_guard<std::mutex> hold(lock_);
    return in_held_call_;
  }
  // Whether GetDefaultPrinter or OpenPrinter was ever called on the thread.
  bool opened_on(DWORD thread) {
    std::lock_guard<std::mutex> hold(lock_);
    return std::find(opening_threads_.begin(), opening_threads_.end(), thread) !=
           opening_threads_.end();
  }

 private:
  static HANDLE handle() { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x5150)); }

  void note(const std::string& call) {
    if (call != "WritePrinter" || calls_.empty() || calls_.back() != call) calls_.push_back(call);
    changed_.notify_all();
  }
  bool refuses(const char* call) { return refused_ == call; }
  // Waits while call is the one held; the lock is held.
  void wait_if_held(std::unique_lock<std::mutex>& hold, const char* call) {
    if (held_call_ != call) return;
    in_held_call_ = true;
    changed_.notify_all();
    changed_.wait_for(hold, std::chrono::seconds(10), [&] { return held_call_ != call; });
    in_held_call_ = false;
  }

  // A worker asks twice: for the size of the name, then for the name.
  static BOOL WINAPI get_default_printer(LPWSTR name, LPDWORD size) {
    FakeSpooler& self = *current_;
    std::unique_lock<std::mutex> hold(self.lock_);
    if (name == nullptr) ++self.looked_for_;
    self.opening_threads_.push_back(GetCurrentThreadId());
    self.wait_if_held(hold, "GetDefaultPrinter");
    if (self.refuses("GetDefaultPrinter")) {
      ++self.refused_opens_;
      self.changed_.notify_all();
      *size = 0;
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    static const wchar_t fake[] = L"Fake Printer";
    const DWORD needed = sizeof fake / sizeof fake[0];
    if (name == nullptr || *size < needed) {
      *size = needed;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::copy(fake, fake + needed, name);
    *size = needed;
    return TRUE;
  }
  static BOOL WINAPI open_printer(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW) {
    FakeSpooler& self = *current_;
    std::unique_lock<std::mutex> hold(self.lock_);
    self.opening_threads_.push_back(GetCurrentThreadId());
    self.wait_if_held(hold, "OpenPrinter");
    if (self.refuses("OpenPrinter") || std::wstring(name) != L"Fake Printer") {
      ++self.refused_opens_;
      self.changed_.notify_all();
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return FALSE;
    }
    ++self.opened_;
    *printer = handle();
    return TRUE;
  }
  static DWORD WINAPI start_doc(HANDLE, DWORD level, LPBYTE info) {
    std::lock_guard<std::mutex> hold(current_->lock_);
    const auto* doc = reinterpret_cast<DOC_INFO_1W*>(info);
    current_->note("StartDocPrinter " + std::string(level == 1 && doc->pDatatype != nullptr &&
                                                            std::wstring(doc->pDatatype) == L"RAW"
                                                        ? "RAW"
                                                        : "other"));
    return current_->refuses("StartDocPrinter") ? 0 : kJobId;
  }
  static BOOL WINAPI start_page(HANDLE) {
    std::lock_guard<std::mutex> hold(current_->lock_);
    current_->note("StartPagePrinter");
    return TRUE;
  }
  static BOOL WINAPI write_printer(HANDLE, LPVOID bytes, DWORD size, LPDWORD written) {
    FakeSpooler& self = *current_;
    std::unique_lock<std::mutex> hold(self.lock_);
    self.note("WritePrinter");
    self.stuck_ = !self.taking_;
    self.changed_.notify_all();
    // Bounded, so that a test whose write waited for the printer fails rather than hangs.
    self.changed_.wait_for(hold, std::chrono::seconds(10), [&] { return self.taking_; });
    self.stuck_ = false;
    *written = 0;
    if (self.refuses("WritePrinter")) return FALSE;
    *written = std::min(size, self.take_at_most_);
    self.received_.append(static_cast<const char*>(bytes), *written);
    self.changed_.notify_all();
    return TRUE;
  }
  static BOOL WINAPI end_page(HANDLE) {
    std::lock_guard<std::mutex> hold(current_->lock_);
    current_->note("EndPagePrinter");
    return TRUE;
  }
  static BOOL WINAPI end_doc(HANDLE) {
    std::lock_guard<std::mutex> hold(current_->lock_);
    current_->note("EndDocPrinter");
    return !current_->refuses("EndDocPrinter");
  }
  static BOOL WINAPI close_printer(HANDLE) {
    std::lock_guard<std::mutex> hold(current_->lock_);
    current_->note("ClosePrinter");
    ++current_->closed_;
    return TRUE;
  }
  static BOOL WINAPI set_job(HANDLE, DWORD id, DWORD, LPBYTE, DWORD command) {
    std::lock_guard<std::mutex> hold(current_->lock_);
    current_->note(id == kJobId && command == JOB_CONTROL_DELETE ? "SetJob delete"
                                                                 : "SetJob other");
    return TRUE;
  }

  static inline FakeSpooler* current_ = nullptr;
  Spooler table_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool taking_ = true;
  bool stuck_ = false;
  DWORD take_at_most_ = MAXDWORD;
  std::string refused_;
  std::string held_call_;
  bool in_held_call_ = false;
  std::vector<DWORD> opening_threads_;
  int looked_for_ = 0;     // default printers looked for: one for each job's worker
  int refused_opens_ = 0;  // of them, the ones refused
  std::string received_;
  std::vector<std::string> calls_;
  int opened_ = 0;
  int closed_ = 0;
};

}  // namespace morvik::testing

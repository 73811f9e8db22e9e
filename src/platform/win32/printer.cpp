// The printer on Windows: a raw print job on the default printer through the print spooler.
// The echo's start starts the job's worker thread, which finds and opens the default printer;
// the job, with its one page, starts at the first byte, so an echo that carried none makes no
// job.
//
// No spooler call is made on the program's thread: finding and opening a printer of a print
// server waits for the network, and with a printer that prints directly, or a port that
// stalls, WritePrinter and EndDocPrinter can wait as long as the printer does. The worker
// opens the printer, starts the job, hands it its bytes, ends it and closes the printer; a
// write only queues bytes for it, up to print_job_hold_bytes, also while the printer is being
// opened. A write that finds no room (the printer has stopped taking the job) or finds that
// the spooler refused the printer or the job fails, and the job is given up: the worker
// deletes it once it gets control back. Destroying the sink only ends the job's input;
// print_jobs() tells how the job ended, a refusal that no write told included.
//
// The spooler (winspool.drv) is loaded at the first job, not imported: it brings in user32 and
// gdi32, and a console program that has those loaded is no longer told of logoff and shutdown
// by its console control handler. The host answers the session's end by a window from then on.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cwchar>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/printer.h"
#include "platform/win32/spooler.h"
#include "platform/win32/system_library.h"

namespace morvik {

namespace {

// winspool.drv's functions, or null when the library or one of its functions is missing.
const Spooler* system_spooler() {
  static const Spooler* const loaded =
      load_system_functions<Spooler>(L"winspool.drv", [](FunctionFinder& find, Spooler& f) {
        find("GetDefaultPrinterW", f.get_default_printer);
        find("OpenPrinterW", f.open_printer);
        find("StartDocPrinterW", f.start_doc);
        find("StartPagePrinter", f.start_page);
        find("WritePrinter", f.write);
        find("EndPagePrinter", f.end_page);
        find("EndDocPrinter", f.end_doc);
        find("ClosePrinter", f.close);
        find("SetJobW", f.set_job);
      });
  return loaded;
}

const Spooler* replacement = nullptr;

std::atomic<void (*)()> job_end_notice{nullptr};

const Spooler* spooler() { return replacement != nullptr ? replacement : system_spooler(); }

// What the program's thread and a job's worker share. The worker owns the spooler's side
// (the printer handle, the job); the program's thread only queues bytes and looks.
struct JobState {
  explicit JobState(const Spooler& spooler) : spooler(spooler) {}

  const Spooler& spooler;

  std::mutex lock;
  std::condition_variable wake;  // bytes queued, the input ended, or the job given up
  std::string queued;            // bytes the worker has not taken yet
  bool input_ended = false;      // the sink is gone: the job ends after the queued bytes
  bool given_up = false;         // a write failed; that failure was told by the write
  bool failed = false;           // no printer, or the spooler refused the job or a byte
  bool told = false;             // the failure has been told (by a write or print_jobs())
  bool done = false;             // the worker has ended the job and closed the printer
};

// The default printer's name; empty when there is none.
std::wstring default_printer(const Spooler& spooler) {
  DWORD size = 0;
  spooler.get_default_printer(nullptr, &size);
  if (size == 0) return {};
  std::wstring name(size, L'\0');
  if (!spooler.get_default_printer(name.data(), &size)) return {};
  name.resize(wcsnlen(name.c_str(), name.size()));
  return name;
}

// The default printer opened; null when there is none, the spooler refuses it, or there is no
// memory for its name.
HANDLE open_default_printer(const Spooler& spooler) {
  try {
    std::wstring name = default_printer(spooler);
    HANDLE printer = nullptr;
    if (name.empty() || !spooler.open_printer(name.data(), &printer, nullptr)) return nullptr;
    return printer;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The job's page started, or 0: the job's id from the spooler. RAW: the bytes go to the
// printer as they are, with no driver in between.
DWORD start_job(const Spooler& spooler, HANDLE printer) {
  wchar_t document[] = L"morvik-convert";
  wchar_t datatype[] = L"RAW";
  DOC_INFO_1W info{document, nullptr, datatype};
  const DWORD id = spooler.start_doc(printer, 1, reinterpret_cast<BYTE*>(&info));
  if (id == 0) return 0;
  if (!spooler.start_page(printer)) {
    spooler.end_doc(printer);
    return 0;
  }
  return id;
}

bool write_all(const Spooler& spooler, HANDLE printer, std::string& bytes) {
  std::string_view left = bytes;
  while (!left.empty()) {
    DWORD written = 0;
    if (!spooler.write(printer, const_cast<char*>(left.data()), static_cast<DWORD>(left.size()),
                       &written) ||
        written == 0) {
      return false;
    }
    left.remove_prefix(std::min<std::size_t>(written, left.size()));
  }
  return true;
}

// The worker: opens the printer, then takes what is queued, all of it at a time, and hands it
// to the spooler until the input ends; then ends the job, which prints it. A job given up or
// refused is deleted.
void run_job(std::shared_ptr<JobState> job) {
  const Spooler& spooler = job->spooler;
  const HANDLE printer = open_default_printer(spooler);
  if (printer == nullptr) {
    std::lock_guard<std::mutex> hold(job->lock);
    job->failed = true;
    job->done = true;
    return;
  }
  std::string batch;
  batch.reserve(print_job_hold_bytes);  // handed back to the queue by the swap below
  DWORD id = 0;
  bool refused = false;
  bool given_up = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(job->lock);
      job->wake.wait(hold,
                     [&] { return !job->queued.empty() || job->input_ended || job->given_up; });
      given_up = job->given_up;
      if (given_up || job->queued.empty()) break;
      batch.swap(job->queued);
    }
    if (id == 0 && (id = start_job(spooler, printer)) == 0) {
      refused = true;
      break;
    }
    if (!write_all(spooler, printer, batch)) {
      refused = true;
      break;
    }
    batch.clear();
  }
  // A refusal is known to the writes at once, before the job is cleared away.
  auto note_failure = [&] {
    std::lock_guard<std::mutex> hold(job->lock);
    job->failed = true;
  };
  if (refused) note_failure();
  if (id != 0) {
    if (refused || given_up) {
      spooler.set_job(printer, id, 0, nullptr, JOB_CONTROL_DELETE);
      spooler.end_page(printer);
      spooler.end_doc(printer);
    } else {
      // The spooler takes a job whole when it ends: a job it refused to end is a failed one.
      const bool page_ended = spooler.end_page(printer) != FALSE;
      if (!spooler.end_doc(printer) || !page_ended) note_failure();
    }
  }
  spooler.close(printer);
  std::lock_guard<std::mutex> hold(job->lock);
  job->done = true;
}

// The worker's thread, made by the system: it is handed a copy of the job's pointer.
DWORD WINAPI job_thread(void* parameter) {
  std::unique_ptr<std::shared_ptr<JobState>> job(
      static_cast<std::shared_ptr<JobState>*>(parameter));
  run_job(std::move(*job));
  if (void (*const notice)() = job_end_notice.load()) notice();
  return 0;
}

// The jobs whose workers were started and that print_jobs() has not yet seen end. Only the
// program's thread uses the list.
std::vector<std::shared_ptr<JobState>> jobs;

class PrintJob : public ByteSink {
 public:
  explicit PrintJob(std::shared_ptr<JobState> job) : job_(std::move(job)) {}
  ~PrintJob() override {
    std::lock_guard<std::mutex> hold(job_->lock);
    job_->input_ended = true;
    job_->wake.notify_one();
  }
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  bool write(std::string_view bytes) override {
    if (bytes.empty()) return !given_up_;
    if (given_up_) return false;
    std::lock_guard<std::mutex> hold(job_->lock);
    if (job_->failed || job_->queued.size() + bytes.size() > print_job_hold_bytes) {
      given_up_ = true;
      job_->given_up = true;
      job_->told = true;
      job_->wake.notify_one();
      return false;
    }
    job_->queued.append(bytes);
    job_->wake.notify_one();
    return true;
  }

 private:
  std::shared_ptr<JobState> job_;
  bool given_up_ = false;
};

}  // namespace

void use_spooler(const Spooler* table) { replacement = table; }

void notify_print_job_ends(void (*notice)()) { job_end_notice.store(notice); }

// The job's worker starts now; its room is taken now too, so that queuing never needs memory.
std::unique_ptr<ByteSink> start_printer() {
  const Spooler* const loaded = spooler();
  if (loaded == nullptr) return nullptr;
  auto job = std::make_shared<JobState>(*loaded);
  job->queued.reserve(print_job_hold_bytes);
  auto sink = std::make_unique<PrintJob>(job);
  jobs.reserve(jobs.size() + 1);
  auto for_worker = std::make_unique<std::shared_ptr<JobState>>(job);
  const HANDLE worker = CreateThread(nullptr, 0, job_thread, for_worker.get(), 0, nullptr);
  if (worker == nullptr) return nullptr;  // no thread: no job
  for_worker.release();                   // the worker's now
  CloseHandle(worker);
  jobs.push_back(std::move(job));
  return sink;
}

// A job given up is neither awaited nor told again: its write told it.
PrintJobs print_jobs() {
  PrintJobs seen;
  std::erase_if(jobs, [&](const std::shared_ptr<JobState>& job) {
    std::lock_guard<std::mutex> hold(job->lock);
    if (job->failed && !job->told) {
      job->told = true;
      seen.failed = true;
    }
    if (!job->done && !job->given_up) seen.printing = true;
    return job->done;
  });
  return seen;
}

}  // namespace morvik

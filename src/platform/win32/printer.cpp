// The printer on Windows: a raw print job on the default printer through the print spooler.
// The printer is opened when the echo starts; the job, with its one page, at the first byte,
// so an echo that carried none makes no job. Each write goes to the spooler as it comes (so a
// printer that fails is noticed at the write), and the job ends, and is printed, when the sink
// is destroyed.
//
// The spooler (winspool.drv) is loaded at the first job, not imported: it brings in user32 and
// gdi32, and a console program that has those loaded is no longer told of logoff and shutdown
// by its console control handler. The host answers the session's end by a window from then on.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cwchar>
#include <string>

#include "platform/printer.h"
#include "platform/win32/system_library.h"

namespace morvik {

namespace {

// The spooler's functions that a print job uses, from winspool.drv loaded at the first need.
struct Spooler {
  decltype(&GetDefaultPrinterW) get_default_printer = nullptr;
  decltype(&OpenPrinterW) open_printer = nullptr;
  decltype(&StartDocPrinterW) start_doc = nullptr;
  decltype(&StartPagePrinter) start_page = nullptr;
  decltype(&WritePrinter) write = nullptr;
  decltype(&EndPagePrinter) end_page = nullptr;
  decltype(&EndDocPrinter) end_doc = nullptr;
  decltype(&ClosePrinter) close = nullptr;
};

// The spooler, or null when winspool.drv or one of its functions is missing.
const Spooler* spooler() {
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
      });
  return loaded;
}

// The spooler takes a job whole when it ends: a job it refused to end is a failed one.
bool job_failed = false;

class PrintJob : public ByteSink {
 public:
  PrintJob(const Spooler& spooler, HANDLE printer) : spooler_(spooler), printer_(printer) {}
  ~PrintJob() override {
    if (started_) {
      if (!spooler_.end_page(printer_)) job_failed = true;
      if (!spooler_.end_doc(printer_)) job_failed = true;
    }
    spooler_.close(printer_);
  }
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  bool write(std::string_view bytes) override {
    if (bytes.empty()) return !failed_;
    if (failed_ || (!started_ && !start())) return false;
    while (!bytes.empty()) {
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16));
      DWORD written = 0;
      if (!spooler_.write(printer_, const_cast<char*>(bytes.data()), size, &written) ||
          written == 0) {
        failed_ = true;
        return false;
      }
      bytes.remove_prefix(std::min<std::size_t>(written, bytes.size()));
    }
    return true;
  }

 private:
  // The job and its page. RAW: the bytes go to the printer as they are, with no driver in
  // between.
  bool start() {
    wchar_t document[] = L"morvik-convert";
    wchar_t datatype[] = L"RAW";
    DOC_INFO_1W info{document, nullptr, datatype};
    if (spooler_.start_doc(printer_, 1, reinterpret_cast<BYTE*>(&info)) == 0) {
      failed_ = true;
      return false;
    }
    if (!spooler_.start_page(printer_)) {
      spooler_.end_doc(printer_);
      failed_ = true;
      return false;
    }
    started_ = true;
    return true;
  }

  const Spooler& spooler_;
  HANDLE printer_;
  bool started_ = false;
  bool failed_ = false;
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

}  // namespace

std::unique_ptr<ByteSink> start_printer() {
  const Spooler* const loaded = spooler();
  if (loaded == nullptr) return nullptr;
  const Spooler& spooler = *loaded;
  std::wstring name = default_printer(spooler);
  if (name.empty()) return nullptr;
  HANDLE printer = nullptr;
  if (!spooler.open_printer(name.data(), &printer, nullptr)) return nullptr;
  try {
    return std::make_unique<PrintJob>(spooler, printer);
  } catch (...) {
    spooler.close(printer);
    throw;
  }
}

// Each job has ended with its sink: nothing is still printing here.
PrintJobs print_jobs() {
  PrintJobs jobs{job_failed, false};
  job_failed = false;
  return jobs;
}

}  // namespace morvik

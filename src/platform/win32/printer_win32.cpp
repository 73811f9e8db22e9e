// The printer on Windows: a raw print job on the default printer through the print spooler.
// The job is opened with its one page when the echo starts, each write goes to the spooler as
// it comes (so a printer that fails is noticed at the write), and the job ends, and is printed,
// when the sink is destroyed.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cwchar>
#include <string>

#include "platform/printer.h"

namespace morvik {

namespace {

// The spooler takes a job whole when it ends: a job it refused to end is a failed one.
bool job_failed = false;

class PrintJob : public ByteSink {
 public:
  explicit PrintJob(HANDLE printer) : printer_(printer) {}
  ~PrintJob() override {
    if (!EndPagePrinter(printer_)) job_failed = true;
    if (!EndDocPrinter(printer_)) job_failed = true;
    ClosePrinter(printer_);
  }
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16));
      DWORD written = 0;
      if (!WritePrinter(printer_, const_cast<char*>(bytes.data()), size, &written) ||
          written == 0) {
        return false;
      }
      bytes.remove_prefix(std::min<std::size_t>(written, bytes.size()));
    }
    return true;
  }

 private:
  HANDLE printer_;
};

// The default printer's name; empty when there is none.
std::wstring default_printer() {
  DWORD size = 0;
  GetDefaultPrinterW(nullptr, &size);
  if (size == 0) return {};
  std::wstring name(size, L'\0');
  if (!GetDefaultPrinterW(name.data(), &size)) return {};
  name.resize(wcsnlen(name.c_str(), name.size()));
  return name;
}

}  // namespace

std::unique_ptr<ByteSink> start_printer() {
  std::wstring name = default_printer();
  if (name.empty()) return nullptr;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return nullptr;
  // RAW: the bytes go to the printer as they are, with no driver in between.
  wchar_t document[] = L"morvik-convert";
  wchar_t datatype[] = L"RAW";
  DOC_INFO_1W info{document, nullptr, datatype};
  if (StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&info)) == 0) {
    ClosePrinter(printer);
    return nullptr;
  }
  if (!StartPagePrinter(printer)) {
    EndDocPrinter(printer);
    ClosePrinter(printer);
    return nullptr;
  }
  return std::make_unique<PrintJob>(printer);
}

// Each job has ended with its sink: nothing is still printing here.
PrintJobs print_jobs() {
  PrintJobs jobs{job_failed, false};
  job_failed = false;
  return jobs;
}

}  // namespace morvik

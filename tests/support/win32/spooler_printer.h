// For the Windows printer tests: a printer of the print spooler whose port is a file, so that
// what a print job sent can be read back, made the default printer; or no default printer at
// all. The printer is written into the registry where the spooler keeps its printers (Wine's
// spooler copies a finished raw job to a port that names a file). The default printer is one
// for the whole Wine prefix: tests that use this run in a prefix of their own, and each holds a
// named mutex for as long as it has the spooler, so that tests started at the same time take
// their turns.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/printer.h"

namespace morvik::testing {

class SpoolerPrinter {
 public:
  static constexpr const wchar_t* kName = L"Morvik Test Printer";

  // No printer and no default printer; the port file is removed.
  SpoolerPrinter()
      : turn_(CreateMutexW(nullptr, FALSE, L"morvik-test-spooler")), port_(port_path()) {
    // WAIT_ABANDONED (a test that held it crashed) gives the turn as well.
    if (turn_ != nullptr) WaitForSingleObject(turn_, INFINITE);
    remove();
  }
  ~SpoolerPrinter() {
    remove();
    if (turn_ != nullptr) {
      ReleaseMutex(turn_);
      CloseHandle(turn_);
    }
  }
  SpoolerPrinter(const SpoolerPrinter&) = delete;
  SpoolerPrinter& operator=(const SpoolerPrinter&) = delete;

  // Adds the printer, printing raw jobs into port(), and makes it the default.
  bool install() const {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, printer_key().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const bool ok = set(key, L"Name", kName) && set(key, L"Port", port_.wstring()) &&
                    set(key, L"Print Processor", L"winprint") && set(key, L"Datatype", L"RAW");
    RegCloseKey(key);
    return ok && name_as_default(kName);
  }

  // Makes name the default printer whether or not such a printer exists: the user's "device"
  // setting, which the spooler reads the default printer from.
  bool name_as_default(const std::wstring& name) const {
    const std::wstring device = name + L",winspool," + port_.wstring();
    return WriteProfileStringW(L"windows", L"device", device.c_str()) != FALSE;
  }

  const std::filesystem::path& port() const { return port_; }
  bool printed_anything() const { return std::filesystem::exists(port_); }
  // What the last job printed, once this process's print jobs have ended (the job's end is
  // the spooler's work on a thread of the job's own): waits for that, for at most ten seconds.
  // A job that failed is told in front of it.
  std::string printed() const {
    std::string failure;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const PrintJobs jobs = print_jobs();
      if (jobs.failed) failure = "<a job failed>";
      if (!jobs.printing) break;
      Sleep(1);
    }
    std::ifstream in(port_, std::ios::binary);
    if (!in) return failure + "<nothing printed>";
    return failure + std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static std::wstring printer_key() {
    return std::wstring(L"System\\CurrentControlSet\\Control\\Print\\Printers\\") + kName;
  }
  static std::filesystem::path port_path() {
    return std::filesystem::temp_directory_path() / L"morvik-test-printer.prn";
  }
  static bool set(HKEY key, const wchar_t* name, const std::wstring& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
  }
  void remove() const {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, printer_key().c_str());
    WriteProfileStringW(L"windows", L"device", nullptr);
    std::error_code ignored;
    std::filesystem::remove(port_, ignored);
  }

  HANDLE turn_;
  std::filesystem::path port_;
};

}  // namespace morvik::testing

#include "platform/win32/signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>

#include "platform/run_events.h"
#include "platform/win32/console_keyboard.h"
#include "platform/win32/forced_end_files.h"
#include "platform/win32/session_end_budget.h"
#include "platform/win32/spooler.h"

namespace morvik {

namespace {

// The events that the console's control handler sets; one run at a time.
std::atomic<RunEvents*> control_events{nullptr};

// A print job's worker has ended its job: the program learns at its next break test, also while
// it waits for a key, whether the printer failed (as the end of an lp is learnt on Linux).
void print_job_ended() {
  if (RunEvents* events = control_events.load()) events->note_child_ended();
}

// Set when the run stops handling events: a handler waiting for the orderly end returns then.
HANDLE handling_over() {
  static const HANDLE over = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return over;
}

// The waits of end_in_order, in milliseconds.
std::atomic<DWORD> console_close_budget{
    static_cast<DWORD>(SessionEndBudget{}.console_close.count())};
std::atomic<DWORD> session_end_budget{static_cast<DWORD>(SessionEndBudget{}.session_end.count())};
std::atomic<DWORD> cut_back_budget{static_cast<DWORD>(SessionEndBudget{}.cut_back.count())};

// The run's thread, the one that made the host: suspended at a forced end.
std::atomic<HANDLE> run_thread{nullptr};
std::atomic<DWORD> run_thread_id{0};

// The run's thread suspended, so that it writes nothing after the cut (a request that
// SuspendThread only makes: asking for the thread's registers waits until it has stopped), then
// the cut.
DWORD WINAPI suspend_run_and_cut_back(void*) {
  const HANDLE run = run_thread.load();
  if (run != nullptr && SuspendThread(run) != static_cast<DWORD>(-1)) {
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(run, &context);
  }
  cut_back_results();
  return 0;
}

// Before a held run is ended: its result files cut back to their last whole lines. This is done
// on a thread of its own, started while the run's thread still runs (starting a thread may need
// a lock that the run's thread holds, the heap's or the loader's), and awaited for a bounded
// time: the cut goes through the run's own handles, where a write that does not return holds
// the handle, and the suspension itself may have to wait. A thread that cannot start in time or
// a cut that cannot be made leaves the files as they are.
void cut_back_held_run() {
  if (GetCurrentThreadId() == run_thread_id.load()) return;
  const HANDLE cutter = CreateThread(nullptr, 0, suspend_run_and_cut_back, nullptr, 0, nullptr);
  if (cutter != nullptr) WaitForSingleObject(cutter, cut_back_budget.load());
}

// Asks for the orderly end and waits, as Windows ends the process once the answer to the event
// is given, until the program's own thread has closed the files. It must not wait for ever:
// console handlers run under the console's lock, which SetConsoleCtrlHandler takes to remove
// the handler at the end; and the system ends the process itself once its time is up, or shows
// it as preventing the shutdown. A run that has not ended within the budget (held in a write
// that does not return) is ended here as it stands, with the status of the orderly end: no
// buffered line is written from this thread, which would race the run's own, but its result
// files are cut back to their last whole lines first.
void end_in_order(const std::atomic<DWORD>& budget) {
  RunEvents* events = control_events.load();
  if (events == nullptr) return;
  events->request_termination(SIGTERM);
  if (WaitForSingleObject(handling_over(), budget.load()) == WAIT_TIMEOUT) {
    cut_back_held_run();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  }
}

// Ctrl+C and Ctrl+Break are the break. Closing the console, logging off and shutting down ask
// for the orderly end.
BOOL WINAPI on_console_event(DWORD event) {
  RunEvents* events = control_events.load();
  if (events == nullptr) return FALSE;
  switch (event) {
    case CTRL_BREAK_EVENT:
      // A running console keyboard takes it as its break key: one press, one break.
      if (console_keyboard_break_event()) return TRUE;
      events->request_break();
      return TRUE;
    case CTRL_C_EVENT:
      // With processed input on, Ctrl+C comes only this way: a running console keyboard takes
      // it as the typed key.
      if (console_keyboard_control_c_event()) return TRUE;
      events->request_break();
      return TRUE;
    case CTRL_CLOSE_EVENT: end_in_order(console_close_budget); return TRUE;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: end_in_order(session_end_budget); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

SignalHandlers::SignalHandlers(RunEvents& events) {
  HANDLE thread = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread,
                      THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0)) {
    if (HANDLE former = run_thread.exchange(thread)) CloseHandle(former);
    run_thread_id.store(GetCurrentThreadId());
  }
  control_events.store(&events);
  notify_print_job_ends(print_job_ended);
  ResetEvent(handling_over());
  handling_ = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

SignalHandlers::~SignalHandlers() {
  control_events.store(nullptr);
  SetEvent(handling_over());
  if (handling_) SetConsoleCtrlHandler(on_console_event, FALSE);
}

void end_session_in_order() { end_in_order(session_end_budget); }

void set_session_end_budget(const SessionEndBudget& budget) {
  console_close_budget.store(static_cast<DWORD>(budget.console_close.count()));
  session_end_budget.store(static_cast<DWORD>(budget.session_end.count()));
  cut_back_budget.store(static_cast<DWORD>(budget.cut_back.count()));
}

}  // namespace morvik

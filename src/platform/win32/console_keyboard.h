// The keyboard monitor of a Windows console: a thread that reads the console's input records,
// turns each key event into its PC keystroke (keyboard/console_keys.h) and hands it to the
// monitor logic of platform/keyboard_queue.h through the front of platform/keyboard_front.h,
// as the terminal's reader does on Linux. It counts the records it reads, so that a discard
// waits for every record the console held when the discard began, and for no later one.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "platform/key_source.h"

namespace morvik {

class RunEvents;

// Starts the keyboard monitor of a console input handle whose input mode the session has set
// (no line input, no echo, no processed input; window input on). bell is called for a
// typed character the code page lacks. A WINDOW_BUFFER_SIZE_EVENT requests a resize in
// events; so does window_changed, when given, which is asked every quarter of a second while
// no input comes: a window made taller or shorter within a tall buffer, or scrolled along it,
// gives no event. Throws
// StartError when no thread or event can be had.
std::unique_ptr<KeyboardMonitor> start_console_keyboard(HANDLE input, RunEvents& events,
                                                        std::function<void()> bell,
                                                        std::function<bool()> window_changed = {});

// For the console's control handler: Windows reports Ctrl+Break as CTRL_BREAK_EVENT and keeps
// it out of the input records, so the handler hands it to the running console keyboard, which
// takes it as the break key (the keystroke 0/0 and the break, or the end of a pause). False
// when no console keyboard runs: the handler then requests the break itself.
bool console_keyboard_break_event();

// The same for CTRL_C_EVENT: with processed input on (which the classic console needs to paste on
// Ctrl+V), the console reports Ctrl+C as that event and not as an input record. The running
// console keyboard takes it as the typed Ctrl+C, so line entry shows the rest of the line before
// *Break* and a pause only ends, as for the key. False when no console keyboard runs.
bool console_keyboard_control_c_event();

}  // namespace morvik

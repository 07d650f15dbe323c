// Message boxes go through one function that the program, a test or a
// headless run answers. Threads that record video use the asynchronous form,
// which never waits for an operator.
#pragma once

#include <functional>
#include <string>

namespace k3::platform {

enum : unsigned {
    MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNO = 0x4,
    MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

using MessageBoxHandler = std::function<int(const std::string& text, const std::string& caption, unsigned flags)>;

// Installs the handler; returns the previous one. Without a handler a box is
// written to stderr and the diagnostic log and answered with IDOK (OK boxes),
// IDCANCEL (OK/Cancel) or IDNO (Yes/No), unless KORVAN3_MSGBOX_ANSWER is
// "yes", "no", "ok" or "cancel".
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler h);
int MessageBox(const std::string& text, const std::string& caption, unsigned flags);
// Shows the box later on the dispatcher thread and returns at once. Without a
// dispatcher it is written and answered the headless way (never a handler,
// which might wait for an operator).
void MessageBoxAsync(const std::string& text, const std::string& caption, unsigned flags);

} // namespace k3::platform

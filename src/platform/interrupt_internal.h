// The Windows side of InterruptWatcher as the console sees it, declared for
// the watcher's own tests: a console control event can be generated only
// for a process sharing a console with the sender, which a test run may not
// have, so the tests call the handler the way the console calls it.
#pragma once

namespace kivo::platform::internal {

// The console control handler the watcher registers (Windows only). `type`
// is the console's event number: 0 Ctrl-C, 1 Ctrl-Break, 2 the console
// closing, 5 the user logging off, 6 the system shutting down. While a
// watcher lives, Ctrl-C, Ctrl-Break, closing and shutdown wake its thread,
// which calls its callback, and the handler returns true (taken: the
// process goes on). Otherwise it returns false, and the console's default
// handling ends the process.
bool HandleConsoleControl(unsigned long type);

}  // namespace kivo::platform::internal

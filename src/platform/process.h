// Child processes: start a program with its error output on a pipe, wait
// for its end, kill it, or release it and leave it running.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/handle.h"

namespace kivo::platform {

// A pipe that carries a child's error output to this process. Move-only;
// the destructor closes whatever ends are still open. Both ends are closed
// on exec in every child, so only the child that is given the write end by
// Process::Start holds it.
class Pipe {
 public:
  Pipe() = default;
  ~Pipe() = default;
  Pipe(Pipe&& other) noexcept = default;
  Pipe& operator=(Pipe&& other) noexcept = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  // Fails with "pipe: <reason>".
  static Result<Pipe> Make();

  // Reads up to `size` bytes from the read end, blocking until some arrive.
  // Returns 0 once every writer has closed its end. Fails with
  // "read pipe: <reason>". One reader thread at a time.
  Result<size_t> Read(char* out, size_t size);

 private:
  friend class Process;
  void closeWriteEnd() { write_.Close(); }
  OwnedHandle read_;
  OwnedHandle write_;
};

// A started child process. Move-only. Wait and Kill may be called from
// several threads at once (hold the Process in a shared_ptr for that): Kill
// never signals a process that has already been reaped, so it cannot hit an
// unrelated process that reused the id.
//
// Unless it was released, or has ended and been reaped, the destructor kills
// the child and waits for it, so no path leaves a stray child behind.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts `program` (a path, not searched on PATH) with `args` after the
  // program name. Standard input and output go to the null device, standard
  // error to the write end of `stderrPipe`, which is closed here in this
  // process so that reading the pipe ends when the child (and whatever it
  // started) is gone. The child inherits the environment and working
  // directory, and leads a new process group (on Windows: is put in a job
  // object of its own, with its arguments quoted into one command line by
  // the usual rules). On POSIX it starts with no signal blocked and SIGINT,
  // SIGTERM, SIGHUP and SIGPIPE at their default actions. On Windows, until
  // it is released, it and what it started end also when this process ends
  // without cleaning up (the job kills on close). Fails with
  // "fork/exec <program>: <reason>".
  static Result<Process> Start(const std::string& program, const std::vector<std::string>& args,
                               Pipe& stderrPipe);

  // Blocks until the child has ended (whatever its status) and reaps it.
  void Wait();
  // Sends the kill signal to the child's process group (the child and the
  // processes it started that stayed in its group; on Windows, ends its
  // job), unless the child has already been reaped.
  void Kill();
  // Stops tracking the child: the destructor leaves it running, and so
  // does the end of this process (on Windows too).
  void Release();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kivo::platform

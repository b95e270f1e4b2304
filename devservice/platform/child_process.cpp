/*
 * Starts user programs as child processes and supervises them. start_child finds the program in
 * the child's own PATH, optionally wraps it in the sandbox command, builds argv and envp before
 * forking, and in the child moves the pipes onto fixed descriptors, sets resource limits and
 * execs. It returns the read ends of the child's output, error and report pipes. run_child pumps
 * the output and error pipes through OutputPipes until the child ends, the time runs out or the
 * cancel flag is set, then kills the whole process group; kill_group_and_reap does the killing for
 * children the caller keeps.
 */
#include "devservice/platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "core/system_error.h"
#include "devservice/platform/output_pipes.h"

namespace rirederud::devservice {

namespace {

// The program's full path, looked up in the child's own search path so that
// nothing of the service's PATH decides what runs.
std::optional<std::string> resolve_program(const std::string& program,
                                           const std::map<std::string, std::string>& env) {
  // A name with a slash is used as given; if it cannot run, the exec fails and the child exits
  // with 127.
  if (program.find('/') != std::string::npos) return program;
  auto path = env.find("PATH");
  if (path == env.end()) return std::nullopt;
  std::size_t start = 0;
  // The `<=` also tries a trailing empty entry. With "/usr/bin:/bin" it tries "/usr/bin/prog",
  // then "/bin/prog"; after the last entry `start` passes the size and the loop ends.
  while (start <= path->second.size()) {
    std::size_t end = path->second.find(':', start);
    if (end == std::string::npos) end = path->second.size();
    std::string candidate = path->second.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// The soft and hard limits are the same, so the child cannot raise them; a failed setrlimit is
// ignored.
void set_limit(int resource, rlim_t value) {
  rlimit limit{value, value};
  setrlimit(resource, &limit);
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void become_child(const ChildSpec& spec, const char* program, char* const* argv,
                               char* const* envp, pid_t parent, int null_fd, int out_fd, int err_fd,
                               int report_fd) {
  // Makes the child leader of its own group so that kill(-pid) also reaches its descendants.
  setpgid(0, 0);
  // Ends with the service, also when the service is killed outright.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the service died between fork and prctl, no death signal would ever arrive, so the child
  // gives up at once.
  if (getppid() != parent) _exit(126);
  sigset_t none;
  sigemptyset(&none);
  // Clears the signal mask inherited from the forking thread.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  dup2(null_fd, STDIN_FILENO);
  dup2(out_fd, STDOUT_FILENO);
  dup2(err_fd, STDERR_FILENO);
  if (report_fd >= 0) {
    dup2(report_fd, 3);
  }
  // Closes every descriptor above the ones the child keeps (0 to 2, and 3 when it reports), so
  // nothing else the service had open reaches the program.
  close_range(report_fd >= 0 ? 4 : 3, ~0U, 0);
  // Exit code 126 marks a setup failure before exec; 127, below, marks a failed exec.
  if (chdir(spec.working_directory.c_str()) != 0) _exit(126);
  // Each limit applies only when it is positive; core dumps are always switched off.
  if (spec.limits.memory_bytes > 0) set_limit(RLIMIT_DATA, spec.limits.memory_bytes);
  if (spec.limits.cpu_seconds > 0) set_limit(RLIMIT_CPU, static_cast<rlim_t>(spec.limits.cpu_seconds));
  if (spec.limits.file_bytes > 0) set_limit(RLIMIT_FSIZE, spec.limits.file_bytes);
  if (spec.limits.open_files > 0) set_limit(RLIMIT_NOFILE, static_cast<rlim_t>(spec.limits.open_files));
  if (spec.limits.processes > 0) set_limit(RLIMIT_NPROC, static_cast<rlim_t>(spec.limits.processes));
  set_limit(RLIMIT_CORE, 0);
  execve(program, argv, envp);
  static constexpr char message[] = "cannot start the program\n";
  (void)!write(STDERR_FILENO, message, sizeof message - 1);
  _exit(127);
}

}  // namespace

std::map<std::string, std::string> base_child_environment(const std::string& home, const std::string& temp) {
  return {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"LANG", "C.UTF-8"}, {"HOME", home}, {"TMPDIR", temp}};
}

Result<StartedChild> start_child(const ChildSpec& spec) {
  if (spec.argv.empty()) return make_error("no program to run");
  auto program = resolve_program(spec.argv[0], spec.env);
  if (!program) return make_error(spec.argv[0] + " is not installed on this machine");
  std::vector<std::string> words = spec.argv;
  // With a sandbox, the sandbox program is exec'd and the resolved path of the user's program
  // becomes part of its command.
  if (!spec.sandbox.program.empty()) {
    words[0] = *program;
    words = sandboxed_command(spec.sandbox, spec.working_directory, words);
    program = spec.sandbox.program.string();
  }

  // All strings and pointer arrays are built before fork, since the child may only make
  // async-signal-safe calls; argv and envp point into `words` and `env_texts`.
  std::vector<std::string> env_texts;
  for (const auto& [name, value] : spec.env) env_texts.push_back(name + "=" + value);
  std::vector<char*> argv;
  for (const auto& argument : words) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  // A pipe's read end for the service and write end for the child.
  struct Pipe {
    FileHandle read;
    FileHandle write;
  };
  auto make_pipe = [](Pipe& pipe) {
    int ends[2];
    // O_CLOEXEC keeps the service's pipe ends out of every exec; the child's dup2 copies on 0 to 3
    // do not carry the flag.
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    pipe.read.reset(ends[0]);
    pipe.write.reset(ends[1]);
    return true;
  };
  Pipe out, err, report;
  FileHandle null_input(open("/dev/null", O_RDONLY | O_CLOEXEC));
  // The report pipe is made only when the spec asks for it; `errno` then describes the first step
  // that failed.
  bool piped =
      null_input.is_open() && make_pipe(out) && make_pipe(err) && (!spec.report_pipe || make_pipe(report));
  if (!piped) return system_error("cannot make pipes for a child process", errno);
  // Taken before fork so the child can tell whether the process that forked it is still its
  // parent.
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    become_child(spec, program->c_str(), argv.data(), envp.data(), parent, null_input.get(), out.write.get(),
                 err.write.get(), report.write.get());
  }
  if (pid < 0) return system_error("cannot start a child process", errno);
  // Also here, so that a kill of the group right after the fork reaches the child.
  setpgid(pid, pid);
  return StartedChild{pid, std::move(out.read), std::move(err.read), std::move(report.read)};
}

void kill_group_and_reap(pid_t pid) {
  // A pid of 0 or below would make -pid name the service's own group or some other process.
  if (pid <= 0) return;
  kill(-pid, SIGKILL);
  int status = 0;
  // Retries on EINTR so the child is always reaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

Result<ChildOutcome> run_child(const ChildSpec& spec, std::chrono::milliseconds time_limit,
                               const std::atomic<bool>* cancelled, std::size_t max_output) {
  auto started = start_child(spec);
  if (!started) return started.error();
  ChildOutcome outcome;
  auto deadline = std::chrono::steady_clock::now() + time_limit;
  OutputPipes pipes(std::move(started->output), std::move(started->error));
  // Trims only when the output exceeds twice max_output, so erasing happens rarely: with 64 KiB it
  // grows to over 128 KiB, then keeps the last 64 KiB. The final trim after the loop enforces the
  // exact bound.
  auto keep_output = [&outcome, max_output](int, std::string_view bytes) {
    outcome.output.append(bytes);
    if (outcome.output.size() > 2 * max_output) outcome.output.erase(0, outcome.output.size() - max_output);
  };
  bool exited = false;
  int status = 0;
  std::optional<std::chrono::steady_clock::time_point> drain_until;
  while (true) {
    auto now = std::chrono::steady_clock::now();
    // Reaching the deadline or being cancelled counts as a timeout only if the child had not
    // exited yet.
    if (now >= deadline || (cancelled != nullptr && *cancelled)) {
      outcome.timed_out = !exited;
      break;
    }
    // A program that ended may leave descendants holding its pipes; they get a
    // short moment to finish writing and are then killed with the group.
    if (drain_until && now >= *drain_until) break;
    // Waits up to 100 ms for output; the result is false once both pipes are closed.
    const bool open = pipes.pump(std::chrono::milliseconds(100), keep_output);
    if (!exited && waitpid(started->pid, &status, WNOHANG) == started->pid) {
      exited = true;
      // After the child exits, its descendants get 500 ms to finish writing before the group is
      // killed.
      drain_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    }
    if (!open) break;
  }
  // Killed even after a normal exit, so no descendant outlives the run.
  kill(-started->pid, SIGKILL);
  // If the child has not been reaped yet, this waits for it; after the kill above the status shows
  // SIGKILL.
  if (!exited) {
    while (waitpid(started->pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (outcome.output.size() > max_output) outcome.output.erase(0, outcome.output.size() - max_output);
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

}  // namespace rirederud::devservice

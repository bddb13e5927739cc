/*
 * Starts programs and functions in child processes, feeds them input and collects what they write
 * and how they end. runCommandReading does a whole run in one call, while the sessions keep a
 * program alive on pipes or a pseudo-terminal so that a test can alternate send() and expect().
 * Sessions share the child's pid, its descriptors and a buffer of output read but not yet matched;
 * once the child is reaped the pid becomes -1, and nothing signals or waits for it again. The
 * remaining helpers run code without root's rights, kill a loop at varied moments, or set up
 * special files and limits.
 */
#include "testing/testing_posix.h"

#include "testing/testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace support {
namespace {

using Clock = std::chrono::steady_clock;

// Stops the test that needed `what` of the system, naming it and the
// system's reason.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Never negative, because poll() takes a negative timeout as waiting forever.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Called only in a forked child. It leaves with _exit, so the buffers and exit handlers copied
// from the test process are not run a second time. Status 126 means the directory could not be
// entered, 127 that the program could not be started. A relative program path is looked up from
// `cwd`, since chdir comes first.
[[noreturn]] void execIn(const std::vector<std::string>& command, const std::string& cwd) {
  // The tests ignore SIGPIPE (see PipeSession); the program gets the default.
  signal(SIGPIPE, SIG_DFL);
  if (chdir(cwd.c_str()) != 0) _exit(126);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// An exit with 3 gives 3; a death by signal gives -1.
int statusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

}  // namespace

ProcessResult runCommandReading(const std::vector<std::string>& command,
                                const std::string& inputPath, const std::string& cwd,
                                std::chrono::seconds limit, const std::string& stdoutPath) {
  ProcessResult result;
  int out[2], err[2];
  // Close-on-exec drops these descriptors when the program starts, while the copies made by dup2
  // stay open. A leftover write end in the program would delay the end of output.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) fail("pipe");
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    const int in = open(inputPath.c_str(), O_RDONLY);
    if (in < 0) _exit(125);
    dup2(in, STDIN_FILENO);
    if (stdoutPath.empty()) {
      dup2(out[1], STDOUT_FILENO);
    } else {
      const int file = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0) _exit(125);
      dup2(file, STDOUT_FILENO);
    }
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    execIn(command, cwd);
  }
  // While the parent held a write end, read() would never report the end of the output.
  close(out[1]);
  close(err[1]);
  const auto deadline = Clock::now() + limit;
  // Both pipes are watched together: reading one to its end first could leave the program blocked
  // on the other once that one is full.
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.errors};
  int open = 2;
  while (open > 0) {
    const int ready = poll(fds, 2, remainingMs(deadline));
    if (ready == 0) {
      result.timedOut = true;
      // What was read so far stays in the result, and the kill makes exitStatus -1.
      kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll() skips negative descriptors, so the finished pipe is ignored while the other is
        // still read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int raw = 0;
  waitpid(pid, &raw, 0);
  result.exitStatus = statusOf(raw);
  return result;
}

PtySession::PtySession(const std::string& binary, const std::string& cwd)
    : PtySession(binary, cwd, nullptr) {}

PtySession::PtySession(const std::string& binary, const std::string& cwd,
                       const std::string& pipedInput)
    : PtySession(binary, cwd, &pipedInput) {}

PtySession::PtySession(const std::string& binary, const std::string& cwd,
                       const std::string* pipedInput) {
  int in[2] = {-1, -1};
  if (pipedInput != nullptr && pipe2(in, O_CLOEXEC) != 0) fail("pipe");
  // A fixed size keeps output that depends on the terminal's width the same wherever the tests
  // run.
  struct winsize size {};
  size.ws_row = 40;
  size.ws_col = 120;
  pid_ = forkpty(&output_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    setenv("TERM", "xterm", 1);
    // Only standard input is replaced; output and errors still go to the terminal.
    if (pipedInput != nullptr) dup2(in[0], STDIN_FILENO);
    execIn({binary}, cwd);
  }
  // The terminal's master side serves both directions, so input_ and output_ are one descriptor
  // here and must be closed only once.
  input_ = output_;
  if (pipedInput != nullptr) {
    close(in[0]);
    // Small scripts fit in the pipe at once; the end of input follows.
    if (write(in[1], pipedInput->data(), pipedInput->size()) < 0) {
    }
    close(in[1]);
  }
}

// Checks the terminal settings about every 5 ms, or sooner when output arrives. The condition is
// tested before the deadline, so even a zero limit gets one check. Reading meanwhile also keeps
// the program from blocking on a full terminal buffer.
bool PtySession::waitForSettings(bool (*condition)(const struct termios&),
                                 std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition(settings())) {
    if (Clock::now() > deadline) return false;
    // Anything the program writes meanwhile is kept for expect().
    struct pollfd fd = {output_, POLLIN, 0};
    if (poll(&fd, 1, 5) > 0) {
      char buf[4096];
      const ssize_t n = read(output_, buf, sizeof buf);
      if (n > 0) keep(buf, static_cast<std::size_t>(n));
    }
  }
  return true;
}

PipeSession::PipeSession(const std::string& binary, const std::string& cwd) {
  // Sending to a program that has ended must fail, not end the test.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  // Close-on-exec also matters for programs started later: one that inherited this input's write
  // end would keep closeInput() from ending the input.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) fail("pipe");
  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDERR_FILENO);
    close(in[1]);
    close(out[0]);
    execIn({binary}, cwd);
  }
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  output_ = out[0];
}

// Runs before the base destructor, which then kills the program if it has not been reaped.
PipeSession::~PipeSession() { closeInput(); }

void PipeSession::closeInput() {
  if (input_ >= 0) close(input_);
  // Makes a second call harmless, as when the destructor follows an explicit closeInput().
  input_ = -1;
}

void PipeSession::closeOutput() {
  if (output_ >= 0) close(output_);
  output_ = -1;
}

struct PipedProgram::Impl {
  Impl(const std::string& binary, const std::string& cwd) : session(binary, cwd) {}
  PipeSession session;
};

PipedProgram::PipedProgram(const std::string& binary, const std::string& cwd)
    : impl_(std::make_unique<Impl>(binary, cwd)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
PipedProgram::~PipedProgram() = default;
bool PipedProgram::started() const { return impl_->session.started(); }
bool PipedProgram::expect(const std::string& text, std::chrono::milliseconds limit) {
  return impl_->session.expect(text, limit);
}
void PipedProgram::send(const std::string& keys) { impl_->session.send(keys); }
void PipedProgram::closeInput() { impl_->session.closeInput(); }
int PipedProgram::wait() { return impl_->session.wait(); }
void PipedProgram::kill() {
  if (impl_->session.pid() > 0) ::kill(impl_->session.pid(), SIGKILL);
  // Reaps the child and clears its pid, so a later wait() returns -1.
  impl_->session.wait();
}

Session::~Session() {
  // The test matters: kill() with pid -1 would signal every process the user may signal. The
  // waitpid leaves no zombie behind.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) close(output_);
}

// Looks in the buffer before waiting, so text read earlier is found at once. A match consumes
// everything up to its end: with "ab> cd> " pending, expecting "> " puts "ab> " in seen_ and
// leaves "cd> " for the next call. On failure the buffer is kept.
bool Session::expect(const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const std::size_t at = pending_.find(text);
    if (at != std::string::npos) {
      seen_ = pending_.substr(0, at + text.size());
      pending_.erase(0, at + text.size());
      return true;
    }
    struct pollfd fd = {output_, POLLIN, 0};
    if (poll(&fd, 1, remainingMs(deadline)) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(output_, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

// Waits the full time even if the program is quiet, unless its output ends, and returns the
// earlier unmatched text along with the new.
std::string Session::drain(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    struct pollfd fd = {output_, POLLIN, 0};
    if (poll(&fd, 1, remainingMs(deadline)) <= 0) break;
    char buf[4096];
    const ssize_t n = read(output_, buf, sizeof buf);
    if (n <= 0) break;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
  std::string got;
  got.swap(pending_);
  return got;
}

// One write may take only part of the keys, hence the loop. A failure, such as a program that has
// ended, is not reported here.
void Session::send(const std::string& keys) {
  std::size_t done = 0;
  while (done < keys.size()) {
    const ssize_t n = write(input_, keys.data() + done, keys.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

struct termios PtySession::settings() const {
  struct termios t {};
  tcgetattr(output_, &t);
  return t;
}

// Returns the raw wait status, or -1 when there is no child to wait for. The status can be had
// only once, so a test calls either wait() or waitForSignal(), not both.
int Session::reap() {
  int raw = 0;
  if (pid_ <= 0 || waitpid(pid_, &raw, 0) != pid_) return -1;
  pid_ = -1;
  return raw;
}

int Session::wait() {
  const int raw = reap();
  return raw < 0 ? -1 : statusOf(raw);
}

// A stopped program is still a child, so its pid is kept; one that ended instead has been reaped
// by this call, and its status is gone.
bool Session::waitUntilStopped() {
  int raw = 0;
  if (pid_ <= 0 || waitpid(pid_, &raw, WUNTRACED) != pid_) return false;
  if (WIFSTOPPED(raw)) return true;
  pid_ = -1;
  return false;
}

void Session::keep(const char* data, std::size_t size) { pending_.append(data, size); }

// Gives 0 when the program exited by itself or was already reaped.
int Session::waitForSignal() {
  const int raw = reap();
  return raw >= 0 && WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  saved_ = limit.rlim_cur;
  // With the signal ignored, a write past the limit fails with an error instead of ending the
  // process.
  previous_ = std::signal(SIGXFSZ, SIG_IGN);
  signalSet_ = true;
  // Only the soft limit is lowered, so the destructor can raise it again without special rights.
  limit.rlim_cur = bytes;
  ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0) {
    limit.rlim_cur = saved_;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Comes after the limit is restored, so no write meets the low limit with the old signal action.
  if (signalSet_) std::signal(SIGXFSZ, previous_);
}

bool runningAsRoot() { return geteuid() == 0; }

bool addAccess(const std::string& path, const std::string& entries) {
  return runCommand({"/usr/bin/setfacl", "-m", entries, path}, "", "/").exitStatus == 0;
}

std::string accessListOf(const std::string& path) {
  const ProcessResult shown =
      runCommand({"/usr/bin/getfacl", "-n", "--omit-header", "--absolute-names", path}, "", "/");
  return shown.exitStatus == 0 ? shown.output : "";
}

// Does nothing unless the tests run as root, when unprivileged() switches to this same user.
void giveToUnprivileged(const std::string& path) {
  if (runningAsRoot() && chown(path.c_str(), kUnprivileged, kUnprivileged) != 0)
    fail("chown " + path);
}

std::string unprivileged(const std::function<std::string()>& body) {
  if (!runningAsRoot()) return body();
  return inChild([&body] {
    // The order is essential: once setuid has given up root, the groups could no longer be
    // changed. A child does this because the test process could not get its rights back.
    if (setgroups(0, nullptr) != 0 || setgid(kUnprivileged) != 0 || setuid(kUnprivileged) != 0)
      _exit(126);
    return body();
  });
}

// Returns the body's text through a pipe. Other changes the body makes in memory, including
// recorded test failures, stay in the child.
std::string inChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    close(fds[0]);
    const std::string result = body();
    std::size_t done = 0;
    while (done < result.size()) {
      const ssize_t n = write(fds[1], result.data() + done, result.size() - done);
      if (n <= 0) _exit(125);
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string result;
  char buf[4096];
  // Read to the end before waiting: a result larger than the pipe holds would otherwise block the
  // child while the parent waits for it.
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  // The message carries the raw status, so an exit with 126 appears as 32256.
  if (statusOf(raw) != 0)
    throw std::runtime_error("the child failed: status " + std::to_string(raw));
  return result;
}

void terminateAtManyMoments(int rounds, bool unprivileged, const std::function<void(long)>& step,
                            const std::function<void(int round)>& check) {
  for (int round = 0; round < rounds; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      if (unprivileged && runningAsRoot() &&
          (setgroups(0, nullptr) != 0 || setgid(kUnprivileged) != 0 || setuid(kUnprivileged) != 0))
        _exit(126);
      for (long i = 0;; ++i) {
        step(i);
        // Tells the parent that the first step is done, so that the signal falls in the running
        // loop and not in its setup.
        if (i == 0) (void)!write(ready[1], "r", 1);
      }
    }
    close(ready[1]);
    char byte;
    // If the child dies before its first step, the pipe closes and read() returns 0.
    const bool running = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    // A different moment each round, over some milliseconds.
    if (running) usleep(static_cast<useconds_t>(round * 211 % 5000));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // Asserted only after waitpid, so a failing round leaves no child behind.
    ASSERT_TRUE(running) << "round " << round << ": the loop never ran, status " << status;
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    check(round);
  }
}

std::string failingFile() {
  const char path[] = "/proc/self/mem";
  struct stat st;
  char byte;
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return "";
  // Tries the read itself, so the path is returned only where it really is a regular file that
  // fails.
  const bool fails = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && pread(fd, &byte, 1, 0) < 0;
  close(fd);
  return fails ? path : "";
}

long peakMemoryKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Returns whether the gap before `offset` really takes no disk space. With an offset of 1 MiB and
// 4 KiB allocated, 8 blocks of 512 bytes are well under half the offset, so the result is true. A
// file system that fills the gap gives false without a test failure; a failed call gives both.
bool writeSparseFile(const std::string& path, std::int64_t offset, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  struct stat st;
  const bool made = fd >= 0 && ftruncate(fd, static_cast<off_t>(offset)) == 0 &&
                    pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                        static_cast<ssize_t>(bytes.size()) &&
                    fstat(fd, &st) == 0;
  if (!made) ADD_FAILURE() << path << " could not be made: " << std::strerror(errno);
  if (fd >= 0) close(fd);
  return made && st.st_blocks * 512 < offset / 2;
}

std::string readAt(const std::string& path, std::int64_t offset, std::size_t size) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string bytes(size, '\0');
  const ssize_t got = pread(fd, &bytes[0], size, static_cast<off_t>(offset));
  close(fd);
  // Fewer bytes come back near the end of the file, and none past it or on an error.
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

// Throws if the folder does not exist.
std::string workingFolder(const std::string& dir) {
  return std::filesystem::canonical(dir).string();
}

}  // namespace support

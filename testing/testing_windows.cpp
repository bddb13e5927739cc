// Test helpers on Windows: running a built program with CreateProcess.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/testing.h"
#include "testing/testing_windows.h"
#include "utf16/utf16.h"

namespace support {

using utf16::widen;

std::wstring nativePath(const std::string& path) {
  std::string native = path;
  if (!native.empty() && native[0] == '/') native = "Z:" + native;
  for (char& c : native)
    if (c == '/') c = '\\';
  return widen(native);
}

namespace {

// Every file the tests open can still be read, written, renamed or removed
// by the programs under test, as theirs can by the tests.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Stops the test that needed `what` of the system, naming it and the
// system's reason: `error`, kept by a caller that had handles to close
// first, or else the last error.
[[noreturn]] void fail(const std::string& what, DWORD error = GetLastError()) {
  throw std::runtime_error(what + ": " + utf16::systemMessage(error));
}

// A handle, or the test stops, saying why.
HANDLE checked(HANDLE h, const std::string& what) {
  if (h == INVALID_HANDLE_VALUE) fail(what);
  return h;
}

HANDLE inheritable(HANDLE h) {
  SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return h;
}

// Reads a pipe to its end on a thread of its own, so that two pipes never
// block each other.
std::thread drainInto(HANDLE pipe, std::string* sink) {
  return std::thread([pipe, sink] {
    char buf[65536];
    DWORD n;
    while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) sink->append(buf, n);
  });
}

// The command line of `command` (the program, then its arguments). The
// tests' arguments hold no quotes or backslashes: quoting each one is
// enough for the runtime to split them back.
std::wstring commandLineOf(const std::vector<std::string>& command) {
  std::wstring line = L"\"" + nativePath(command[0]) + L"\"";
  for (std::size_t i = 1; i < command.size(); ++i) line += L" \"" + widen(command[i]) + L"\"";
  return line;
}

// Starts a program as CreateProcessW does. Under load Wine now and then
// refuses a start ("Internal error") that succeeds when made again: a
// refused start is made again, at most twice, said on standard error and
// written to the log CONSOLA_RETRY_LOG names (when set), which the
// continuous integration counts. The error of the last try is kept.
BOOL startProcess(std::wstring commandLine, const std::string& cwd, STARTUPINFOW* startup,
                  PROCESS_INFORMATION* process, BOOL inherit = TRUE) {
  for (int attempt = 1;; ++attempt) {
    std::wstring line = commandLine;  // CreateProcessW may change it
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit, 0, nullptr,
                       nativePath(cwd).c_str(), startup, process))
      return TRUE;
    const DWORD error = GetLastError();
    // A program that is not there, or no program, is no failed start.
    const bool real = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                      error == ERROR_BAD_EXE_FORMAT || error == ERROR_ACCESS_DENIED;
    if (attempt == 3 || real) return FALSE;
    const std::string program = utf16::narrow(commandLine.c_str());
    std::fprintf(stderr, "test support: %s did not start (%s); starting it again\n",
                 program.c_str(), utf16::systemMessage(error).c_str());
    if (const char* log = std::getenv("CONSOLA_RETRY_LOG")) {
      if (std::FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "start %d of %s\n", attempt + 1, program.c_str());
        std::fclose(f);
      }
    }
    SetLastError(error);
  }
}

}  // namespace

bool startAlone(const std::vector<std::string>& command, const std::string& cwd,
                PROCESS_INFORMATION* process) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  return startProcess(commandLineOf(command), cwd, &startup, process, FALSE) != 0;
}

ProcessResult runCommandReading(const std::vector<std::string>& command,
                                const std::string& inputPath, const std::string& cwd,
                                std::chrono::seconds limit, const std::string& stdoutPath) {
  ProcessResult result;

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  const HANDLE in = checked(CreateFileW(nativePath(inputPath).c_str(), GENERIC_READ, kShareAll,
                                        &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                            "CreateFileW " + inputPath);
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, nullptr, 0)) fail("CreatePipe");
  if (!CreatePipe(&errRead, &errWrite, nullptr, 0)) fail("CreatePipe");
  HANDLE stdoutTarget = inheritable(outWrite);
  HANDLE outFile = INVALID_HANDLE_VALUE;
  if (!stdoutPath.empty()) {
    outFile = checked(CreateFileW(nativePath(stdoutPath).c_str(), GENERIC_WRITE, kShareAll,
                                  &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
                      "CreateFileW " + stdoutPath);
    stdoutTarget = outFile;
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = stdoutTarget;
  startup.hStdError = inheritable(errWrite);
  PROCESS_INFORMATION process = {};
  const BOOL created = startProcess(commandLineOf(command), cwd, &startup, &process);
  const DWORD createError = GetLastError();
  // Only the child holds the writing ends now: the reads end when it does.
  CloseHandle(in);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (outFile != INVALID_HANDLE_VALUE) CloseHandle(outFile);
  if (!created) {
    CloseHandle(outRead);
    CloseHandle(errRead);
    fail("CreateProcessW " + command[0], createError);
  }
  std::thread out = drainInto(outRead, &result.output);
  std::thread err = drainInto(errRead, &result.errors);
  const DWORD limitMs = static_cast<DWORD>(limit.count() * 1000);
  if (WaitForSingleObject(process.hProcess, limitMs) == WAIT_TIMEOUT) {
    result.timedOut = true;
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  out.join();
  err.join();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  result.exitStatus = result.timedOut ? -1 : static_cast<int>(code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(outRead);
  CloseHandle(errRead);
  return result;
}

// What the program writes is read only while a test waits for it, as on
// POSIX systems: a test that stops reading leaves the program stalled on a
// full pipe, as a reader that has gone away would.
struct PipedProgram::Impl {
  PROCESS_INFORMATION process = {};
  HANDLE input = INVALID_HANDLE_VALUE;   // our end of the program's standard input
  HANDLE output = INVALID_HANDLE_VALUE;  // our end of its standard output
  std::string pending;                   // written by the program, not yet matched
  bool killed = false;

  ~Impl() {
    if (process.hProcess != nullptr) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  }
};

PipedProgram::PipedProgram(const std::string& binary, const std::string& cwd)
    : impl_(std::make_unique<Impl>()) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite;
  if (!CreatePipe(&inRead, &inWrite, nullptr, 0)) fail("CreatePipe");
  if (!CreatePipe(&outRead, &outWrite, nullptr, 0)) {
    const DWORD error = GetLastError();
    CloseHandle(inRead);
    CloseHandle(inWrite);
    fail("CreatePipe", error);
  }
  const HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, kShareAll, &inherit, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (nul == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    for (HANDLE h : {inRead, inWrite, outRead, outWrite}) CloseHandle(h);
    fail("CreateFileW NUL", error);
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable(inRead);
  startup.hStdOutput = inheritable(outWrite);
  startup.hStdError = nul;
  const BOOL created = startProcess(commandLineOf({binary}), cwd, &startup, &impl_->process);
  // Only the program holds its ends now: reads end when it does.
  CloseHandle(inRead);
  CloseHandle(outWrite);
  CloseHandle(nul);
  if (!created) {
    impl_->process = {};
    CloseHandle(inWrite);
    CloseHandle(outRead);
    return;
  }
  impl_->input = inWrite;
  impl_->output = outRead;
}

PipedProgram::~PipedProgram() = default;

bool PipedProgram::started() const { return impl_->process.hProcess != nullptr; }

bool PipedProgram::expect(const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::size_t at = impl_->pending.find(text);
    if (at != std::string::npos) {
      impl_->pending.erase(0, at + text.size());
      return true;
    }
    // Anonymous pipes cannot wait with a time limit: look for what has
    // arrived, and read only that.
    DWORD available = 0;
    if (impl_->output == INVALID_HANDLE_VALUE ||
        !PeekNamedPipe(impl_->output, nullptr, 0, nullptr, &available, nullptr))
      return false;  // the program's output has ended
    if (available == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Sleep(1);
      continue;
    }
    char buf[4096];
    DWORD n = 0;
    if (!ReadFile(impl_->output, buf, available < sizeof buf ? available : sizeof buf, &n,
                  nullptr) ||
        n == 0)
      return false;
    impl_->pending.append(buf, n);
  }
}

void PipedProgram::send(const std::string& keys) {
  DWORD written;
  if (impl_->input != INVALID_HANDLE_VALUE)
    WriteFile(impl_->input, keys.data(), static_cast<DWORD>(keys.size()), &written, nullptr);
}

void PipedProgram::closeInput() {
  if (impl_->input != INVALID_HANDLE_VALUE) CloseHandle(impl_->input);
  impl_->input = INVALID_HANDLE_VALUE;
}

int PipedProgram::wait() {
  if (impl_->process.hProcess == nullptr) return -1;
  WaitForSingleObject(impl_->process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(impl_->process.hProcess, &code);
  return impl_->killed ? -1 : static_cast<int>(code);
}

void PipedProgram::kill() {
  if (impl_->process.hProcess == nullptr) return;
  impl_->killed = true;
  TerminateProcess(impl_->process.hProcess, 1);
  WaitForSingleObject(impl_->process.hProcess, INFINITE);
}

// Windows has no file whose reads fail on demand.
std::string failingFile() { return ""; }

long peakMemoryKiB() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string workingFolder(const std::string& dir) {
  return std::filesystem::absolute(std::filesystem::u8path(dir)).make_preferred().u8string();
}

}  // namespace support

// Starting programs and waiting for them on Windows: CreateProcessW with the
// command line quoted as CommandLineToArgvW reads it, each program (with the
// programs it starts) in a job object of its own, a thread-pool wait per
// program that sets one event, and temporary files for what they write.
#include "Process.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CommandLine.h"
#include "LastLine.h"
#include "Wide.h"

const bool kStopEndsStartedPrograms = true;
const char* const kProgramSuffix = ".exe";

namespace {

using sys::windows::Wide;

// The exit code of a program ended by a stop, as a shell gives one stopped by Ctrl-C.
constexpr UINT kStoppedExitCode = 130;

// Windows' own code; the rooms above read it through its portable condition.
std::error_code SystemError(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

// An owned handle, closed when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  ~Handle() { Reset(); }

  HANDLE Get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void Reset() {
    if (h_) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

SECURITY_ATTRIBUTES Inheritable() { return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

// The null device, for reading or writing, inheritable.
Handle NullDevice(DWORD access) {
  SECURITY_ATTRIBUTES sa = Inheritable();
  return Handle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                              OPEN_EXISTING, 0, nullptr));
}

// An inheritable copy of one of this process's standard handles; the null
// device when it has none.
Handle InheritableCopy(DWORD which) {
  const HANDLE own = ::GetStdHandle(which);
  HANDLE copy = nullptr;
  if (own && own != INVALID_HANDLE_VALUE &&
      ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS))
    return Handle(copy);
  return NullDevice(GENERIC_WRITE);
}

// A temporary file for a program's output, inheritable, gone once the last
// handle to it is closed: the program writes into it without this process
// being woken, and it is read once the program has ended.
Handle OutputFile() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) return Handle();
  wchar_t name[MAX_PATH];
  if (::GetTempFileNameW(folder, L"prl", 0, name) == 0) return Handle();
  SECURITY_ATTRIBUTES sa = Inheritable();
  Handle file(::CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                            OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                            nullptr));
  if (!file) {
    const DWORD why = ::GetLastError();
    ::DeleteFileW(name);
    ::SetLastError(why);
  }
  return file;
}

// Reads `size` bytes at `offset` without moving the file's position for
// anyone; what could be read.
std::string ReadAt(HANDLE file, std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t have = 0;
  while (have < size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((offset + have) & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>((offset + have) >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - have, 1u << 20));
    if (!::ReadFile(file, bytes.data() + have, want, &got, &at) || got == 0) break;
    have += got;
  }
  bytes.resize(have);
  return bytes;
}

std::uint64_t FileSize(HANDLE file) {
  LARGE_INTEGER size{};
  return file && ::GetFileSizeEx(file, &size) && size.QuadPart > 0
             ? static_cast<std::uint64_t>(size.QuadPart)
             : 0;
}

std::string WholeFile(HANDLE file) {
  return file ? ReadAt(file, 0, static_cast<std::size_t>(FileSize(file))) : std::string();
}

std::string LastErrorLine(HANDLE file) {
  const std::uint64_t size = FileSize(file);
  if (size == 0) return {};
  const std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(size, 8192));
  const std::string bytes = ReadAt(file, size - tail, tail);
  LastLine line;
  line.Add(bytes.data(), bytes.size());
  return line.Text();
}

// The handles a new program inherits, and no others (where the system
// honours the list).
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    std::sort(handles_.begin(), handles_.end());
    handles_.erase(std::unique(handles_.begin(), handles_.end()), handles_.end());
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (size == 0 || !::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list);
      return;
    }
    list_ = list;
  }
  ~InheritList() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// A job object whose programs all end when its last handle is closed.
Handle KillOnCloseJob() {
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits))
    job.Reset();
  return job;
}

// Programs still in the job, or 0 when that cannot be told.
DWORD ProgramsInJob(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                   nullptr))
    return 0;
  return info.ActiveProcesses;
}

VOID CALLBACK OnProgramEnded(PVOID event, BOOLEAN) { ::SetEvent(static_cast<HANDLE>(event)); }

// A started program, the job it and its own programs run in, and the files
// its outputs go to.
struct Child {
  std::uint64_t id = 0;
  DWORD pid = 0;
  Handle process;
  Handle job;             // none where the system could not put it in one
  HANDLE wait = nullptr;  // the thread-pool wait that sets the set's event at its end
  Handle out;             // the file its standard output goes to, when captured
  Handle err;             // the file its error output goes to
};

}  // namespace

// One manual-reset event for the set: each program's end sets it from the
// thread pool; CollectEnded resets it before looking, so an end that comes
// meanwhile sets it again for the next wait.
struct ProcessSet::Impl {
  Impl() : anyExit(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), setupError(::GetLastError()) {}

  // Takes child i out with its status and what it wrote. Closing its job
  // ends what it left running.
  Ended Take(std::size_t i, bool ended) {
    Child& c = children[i];
    if (c.wait) ::UnregisterWaitEx(c.wait, INVALID_HANDLE_VALUE);
    c.wait = nullptr;
    Ended e;
    e.id = c.id;
    DWORD code = 0;
    e.ended = ended && ::GetExitCodeProcess(c.process.Get(), &code) && code != STILL_ACTIVE;
    e.status = static_cast<int>(code);
    e.output = WholeFile(c.out.Get());
    e.lastErrorLine = LastErrorLine(c.err.Get());
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
    return e;
  }

  Handle anyExit;
  DWORD setupError;  // why there is no event, if there is none
  std::uint64_t nextId = 1;
  std::vector<Child> children;
};

ProcessSet::ProcessSet() : impl_(std::make_unique<Impl>()) {}

// Programs still running are left running: their jobs no longer end them.
ProcessSet::~ProcessSet() {
  for (Child& c : impl_->children) {
    if (c.wait) ::UnregisterWaitEx(c.wait, INVALID_HANDLE_VALUE);
    if (c.job) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      ::SetInformationJobObject(c.job.Get(), JobObjectExtendedLimitInformation, &limits,
                                sizeof limits);
    }
  }
}

std::uint64_t ProcessSet::Start(const ProgramStart& start, int& pid, std::error_code& error) {
  if (!impl_->anyExit) {
    error = SystemError(impl_->setupError);
    return 0;
  }
  Handle in = NullDevice(GENERIC_READ);
  Handle out, err;
  bool errIsFile = false;
  if (start.sharesOutput) {
    out = InheritableCopy(STD_OUTPUT_HANDLE);
    err = InheritableCopy(STD_ERROR_HANDLE);
  } else {
    if (start.captureOutput) {
      out = OutputFile();
      if (!out) {
        error = SystemError(::GetLastError());
        return 0;
      }
    } else {
      out = NullDevice(GENERIC_WRITE);
    }
    // Without a file of its own the error output goes to the null device:
    // the run still works.
    err = OutputFile();
    errIsFile = static_cast<bool>(err);
    if (!err) err = NullDevice(GENERIC_WRITE);
  }

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = in.Get();
  info.StartupInfo.hStdOutput = out.Get();
  info.StartupInfo.hStdError = err.Get();
  std::vector<HANDLE> inherited;
  for (HANDLE h : {in.Get(), out.Get(), err.Get()})
    if (h) inherited.push_back(h);
  const InheritList list(inherited);
  info.lpAttributeList = list.Get();

  std::wstring program = Wide(start.argv.front());
  std::replace(program.begin(), program.end(), L'/', L'\\');
  std::wstring commandLine = Wide(WindowsCommandLine(start.argv));
  const std::wstring folder = Wide(start.folder);
  // The environment block: "NAME=value" entries, each ended by a NUL, then one more.
  std::wstring environment;
  for (const std::string& entry : start.environment) {
    environment += Wide(entry);
    environment.push_back(L'\0');
  }
  if (!environment.empty()) environment.push_back(L'\0');
  void* const environmentBlock = environment.empty() ? nullptr : environment.data();
  // A program that shares this process's output shares its console too,
  // where there is one. Any other runs without a console: detached, it
  // costs no console host of its own (CREATE_NO_WINDOW would start one, a
  // good part of a start's time). A detached program that starts others
  // starts them detached too, since it has no console window to share: no
  // console window ever shows.
  const bool console = start.sharesOutput && ::GetConsoleWindow() != nullptr;
  DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | (console ? 0 : DETACHED_PROCESS) |
                (list.Get() ? EXTENDED_STARTUPINFO_PRESENT : 0);
  PROCESS_INFORMATION started{};
  BOOL ok = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                             environmentBlock, folder.empty() ? nullptr : folder.c_str(),
                             &info.StartupInfo, &started);
  if (!ok && list.Get() && ::GetLastError() == ERROR_INVALID_PARAMETER) {
    // A handle the list may not hold (an old console handle): inherit as before lists.
    info.lpAttributeList = nullptr;
    info.StartupInfo.cb = sizeof info.StartupInfo;
    flags &= ~static_cast<DWORD>(EXTENDED_STARTUPINFO_PRESENT);
    ok = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                          environmentBlock, folder.empty() ? nullptr : folder.c_str(), &info.StartupInfo,
                          &started);
  }
  // A program file copied a moment ago may still be held by whoever scans new
  // files (a sharing violation); wine at times fails such a start with an
  // internal error. Both pass within a moment: try again for up to a second.
  for (int tries = 0; !ok && tries < 20; ++tries) {
    const DWORD last = ::GetLastError();
    if (last != ERROR_SHARING_VIOLATION && last != ERROR_INTERNAL_ERROR) break;
    ::Sleep(50);
    ok = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                          environmentBlock, folder.empty() ? nullptr : folder.c_str(), &info.StartupInfo,
                          &started);
  }
  if (!ok) {
    error = SystemError(::GetLastError());
    return 0;
  }
  Child c;
  c.id = impl_->nextId++;
  c.pid = started.dwProcessId;
  c.process = Handle(started.hProcess);
  const Handle thread(started.hThread);
  // Where jobs cannot nest (before Windows 8, or a job that forbids it) the
  // program runs without one, and a stop ends it alone.
  c.job = KillOnCloseJob();
  if (c.job && !::AssignProcessToJobObject(c.job.Get(), c.process.Get())) c.job.Reset();
  ::ResumeThread(thread.Get());

  if (!::RegisterWaitForSingleObject(&c.wait, c.process.Get(), OnProgramEnded,
                                     impl_->anyExit.Get(), INFINITE, WT_EXECUTEONLYONCE)) {
    // Nothing would tell when it ends: it is ended at once.
    error = SystemError(::GetLastError());
    c.wait = nullptr;
    if (c.job)
      ::TerminateJobObject(c.job.Get(), kStoppedExitCode);
    else
      ::TerminateProcess(c.process.Get(), kStoppedExitCode);
    ::WaitForSingleObject(c.process.Get(), INFINITE);
    return 0;
  }
  // The files stay this process's own: no later program inherits them.
  if (!start.sharesOutput) {
    if (start.captureOutput) {
      ::SetHandleInformation(out.Get(), HANDLE_FLAG_INHERIT, 0);
      c.out = std::move(out);
    }
    if (errIsFile) {
      ::SetHandleInformation(err.Get(), HANDLE_FLAG_INHERIT, 0);
      c.err = std::move(err);
    }
  }
  pid = static_cast<int>(c.pid);
  impl_->children.push_back(std::move(c));
  return impl_->children.back().id;
}

ExitWatch ProcessSet::Watch() const { return impl_->anyExit.Get(); }

std::size_t ProcessSet::Size() const { return impl_->children.size(); }

std::vector<std::uint64_t> ProcessSet::Ids() const {
  std::vector<std::uint64_t> ids;
  for (const Child& c : impl_->children) ids.push_back(c.id);
  return ids;
}

std::vector<ProcessSet::Ended> ProcessSet::CollectEnded() {
  if (impl_->anyExit) ::ResetEvent(impl_->anyExit.Get());
  std::vector<Ended> ended;
  for (std::size_t i = 0; i < impl_->children.size();) {
    const DWORD state = ::WaitForSingleObject(impl_->children[i].process.Get(), 0);
    if (state == WAIT_TIMEOUT) {
      ++i;
      continue;
    }
    ended.push_back(impl_->Take(i, state == WAIT_OBJECT_0));
  }
  return ended;
}

// A hidden console program cannot be asked to end (it has no window, and a
// console event reaches only those that share this process's console): each
// one is ended at once, with the programs it started.
std::vector<ProcessSet::Ended> ProcessSet::StopAll(int) {
  for (const Child& c : impl_->children) {
    if (c.job)
      ::TerminateJobObject(c.job.Get(), kStoppedExitCode);
    else
      ::TerminateProcess(c.process.Get(), kStoppedExitCode);
  }
  std::vector<Ended> stopped;
  while (!impl_->children.empty()) {
    Child& c = impl_->children.front();
    const bool ended = ::WaitForSingleObject(c.process.Get(), INFINITE) == WAIT_OBJECT_0;
    // The programs it started end with it; their files are free once they have.
    for (int i = 0; c.job && ProgramsInJob(c.job.Get()) > 0 && i < 500; ++i) ::Sleep(10);
    stopped.push_back(impl_->Take(0, ended));
  }
  return stopped;
}

void WaitForExit(ExitWatch exits) { ::WaitForSingleObject(exits, INFINITE); }

bool ExitedWith(int status, int& code) {
  code = status;
  return true;
}

bool EndedBySignal(int, int&) { return false; }

bool IsRunnable(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::error_code CannotRead(const std::string& path) {
  const Handle file(::CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file ? std::error_code() : SystemError(::GetLastError());
}

int ProcessorsAvailable() {
  DWORD_PTR own = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &own, &system) && own != 0)
    return std::popcount(static_cast<std::uint64_t>(own));
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors >= 1 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

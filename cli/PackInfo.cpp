// The pack listing: the pack tool's own "info" when it has one, otherwise the
// streams that the splitter finds in the pack.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "Jobs.h"
#include "PromptTable.h"
#include "Runner.h"
#include "Workspace.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Exit status of a tool that did not understand its command line.
constexpr int kUsageStatus = 2;

struct Captured {
  bool started = false;
  int status = 0;  // as waitpid gives it
  std::string out;
  std::string err;
};

// Owns a file descriptor.
struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }
  void Reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Runs `args` with no input, its standard output and error captured, and
// waits for it; a termination signal stops it (through the host's wait).
Captured RunCaptured(const std::vector<std::string>& args, ConsoleHost& host) {
  Captured result;
  int outPipe[2];
  int errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
  Fd outRead, outWrite, errRead, errWrite;
  outRead.fd = outPipe[0];
  outWrite.fd = outPipe[1];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return result;
  errRead.fd = errPipe[0];
  errWrite.fd = errPipe[1];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, errWrite.fd, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  outWrite.Reset();
  errWrite.Reset();
  if (spawned != 0) return result;
  result.started = true;

  Fd pidfd;
  pidfd.fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // Both outputs are read as they come, so a long listing never blocks the tool.
  while ((outRead.fd >= 0 || errRead.fd >= 0) && !host.QuitRequested()) {
    pollfd fds[3] = {
        {outRead.fd, POLLIN, 0}, {errRead.fd, POLLIN, 0}, {host.QuitFd(), POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      Fd& from = i == 0 ? outRead : errRead;
      char buffer[4096];
      const ssize_t got = ::read(from.fd, buffer, sizeof buffer);
      if (got > 0)
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR)
        from.Reset();
    }
  }
  // Stops the tool when a signal came, then waits for its end.
  if (pidfd.fd >= 0) {
    host.WaitForAnyExit(pidfd.fd);
    if (host.QuitRequested()) ConsoleHost::EndProcess(pidfd.fd);
  }
  while (::waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

void Print(const std::string& text, std::FILE* to) {
  std::fwrite(text.data(), 1, text.size(), to);
  std::fflush(to);
}

struct StreamFormat {
  bool vorbis = false;
  int channels = 0;
  std::uint32_t rate = 0;
};

// Channels and rate from the Vorbis identification header on the first page.
StreamFormat ReadFormat(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char page[27 + 255 + 30];
  in.read(reinterpret_cast<char*>(page), sizeof page);
  const std::streamsize got = in.gcount();
  if (got < 27 || std::string(reinterpret_cast<char*>(page), 4) != "OggS") return {};
  const int segments = page[26];
  const long body = 27 + segments;
  if (segments == 0 || got < body + 16) return {};
  const unsigned char* id = page + body;
  if (id[0] != 1 || std::string(reinterpret_cast<const char*>(id + 1), 6) != "vorbis") return {};
  return {true, id[11],
          static_cast<std::uint32_t>(id[12]) | static_cast<std::uint32_t>(id[13]) << 8 |
              static_cast<std::uint32_t>(id[14]) << 16 | static_cast<std::uint32_t>(id[15]) << 24};
}

struct Part {
  int link = 0;
  int stream = 0;
  std::string path;
};

// Lists the streams the splitter writes from a copy of the pack in the
// scratch folder; the copies are removed with the scratch folder.
Outcome SplitterListing(const std::string& pack, Console& console) {
  const std::string scratch = ScratchFolder();
  if (!EnsureFolder(scratch)) {
    console.msgs.Fail("Creazione Cartella temporanea fallita");
    return Outcome::Failed;
  }
  const std::string input = scratch + "pack.ogg";
  CopyFileByStream(pack, input);
  RunHiddenAndWait("\"" + DataFolder() + "oggsplit.exe\"", "\"" + input + "\"");
  if (console.host.QuitRequested()) return Outcome::Interrupted;

  std::vector<Part> parts;
  const std::regex partName(R"(pack\.c([0-9]+)\.g([0-9]+)\.ogg)");
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch, ec)) {
    std::smatch m;
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, m, partName))
      parts.push_back({std::stoi(m[1]), std::stoi(m[2]), entry.path().string()});
  }
  std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
    return a.link != b.link ? a.link < b.link : a.stream < b.stream;
  });

  const std::string packName = ExtractFileName(pack);
  std::string listing =
      packName + ": " + std::to_string(parts.size()) + " Ogg streams, as the splitter finds them\n";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const int k = static_cast<int>(i) + 1;
    const std::string prompt = k <= kPromptCount ? OggName(k) : "-";
    const StreamFormat format = ReadFormat(parts[i].path);
    const auto bytes = fs::file_size(parts[i].path, ec);
    char line[256];
    if (format.vorbis)
      std::snprintf(line, sizeof line, "%2d  %-18s %6u Hz  %d ch  %10llu bytes\n", k,
                    prompt.c_str(), format.rate, format.channels,
                    static_cast<unsigned long long>(ec ? 0 : bytes));
    else
      std::snprintf(line, sizeof line, "%2d  %-18s not Vorbis  %10llu bytes\n", k, prompt.c_str(),
                    static_cast<unsigned long long>(ec ? 0 : bytes));
    listing += line;
  }
  Print(listing, stdout);
  if (parts.size() != static_cast<std::size_t>(kPromptCount)) {
    console.msgs.Fail(packName + ": " + std::to_string(parts.size()) +
                      " complete streams, a pack holds " + std::to_string(kPromptCount));
    return Outcome::Failed;
  }
  return Outcome::Done;
}

}  // namespace

Outcome RunInfo(const std::string& pack, Console& console) {
  const Captured tool =
      RunCaptured({DataFolder() + "viftool/viftool.exe", "info", pack}, console.host);
  if (console.host.QuitRequested()) return Outcome::Interrupted;
  if (tool.started && WIFEXITED(tool.status) && WEXITSTATUS(tool.status) != kUsageStatus &&
      WEXITSTATUS(tool.status) <= 1) {
    Print(tool.out, stdout);
    Print(tool.err, stderr);
    if (WEXITSTATUS(tool.status) == 0) return Outcome::Done;
    if (tool.err.empty())
      console.msgs.Fail(ExtractFileName(pack) + ": not a complete pack of " +
                        std::to_string(kPromptCount) + " prompts");
    return Outcome::Failed;
  }
  // A pack tool without "info" (a usage error), or none that runs.
  return SplitterListing(pack, console);
}

// Recorders for the window seams: a progress list that keeps its lines and
// every operation, a message sink that keeps every text and answers dialogs
// from a script, and a runner host that blocks and records start failures.
#pragma once

#include <poll.h>

#include <cerrno>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Runner.h"
#include "UiSeams.h"

class RecordingList final : public ProgressList {
 public:
  void Add(const std::string& line) override {
    ops.push_back("add:" + line);
    lines.push_back(line);
  }
  void ReplaceLast(const std::string& line) override {
    ops.push_back("replace:" + line);
    if (!lines.empty()) lines.pop_back();
    lines.push_back(line);
  }
  void Refresh() override {
    ops.push_back("refresh");
    ++refreshes;
  }
  void Clear() override {
    ops.push_back("clear");
    lines.clear();
  }

  std::string Last() const { return lines.empty() ? std::string() : lines.back(); }

  std::vector<std::string> lines;  // what the list shows now
  std::vector<std::string> ops;    // "add:<line>", "replace:<line>", "refresh", "clear"
  int refreshes = 0;
};

class RecordingMessages final : public Messages {
 public:
  struct Dialog {
    std::string text;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
  };

  void ShowMessage(const std::string& text) override { shown.push_back(text); }
  // Answers with the next scripted answer; mrOk (or mrYes for Yes/No) once the script is used up.
  TModalResult MessageDlg(const std::string& text, TMsgDlgType type,
                          TMsgDlgButtons buttons) override {
    dialogs.push_back({text, type, buttons});
    if (!answers.empty()) {
      TModalResult answer = answers.front();
      answers.pop_front();
      return answer;
    }
    return buttons == TMsgDlgButtons::mbYesNo ? TModalResult::mrYes : TModalResult::mrOk;
  }

  void ToolErrorLine(const std::string& line) override { toolLines.push_back(line); }

  std::vector<std::string> shown;  // ShowMessage texts in order
  std::vector<std::string> toolLines;  // the failed tools' own lines, in order
  std::vector<Dialog> dialogs;     // MessageDlg calls in order
  std::deque<TModalResult> answers;
};

// Waits by blocking on the children; records what could not be started
// instead of printing it. Installs itself for its lifetime.
class RecordingRunnerHost final : public RunnerHost {
 public:
  RecordingRunnerHost() { SetRunnerHost(this); }
  ~RecordingRunnerHost() override { SetRunnerHost(nullptr); }
  RecordingRunnerHost(const RecordingRunnerHost&) = delete;
  RecordingRunnerHost& operator=(const RecordingRunnerHost&) = delete;

  // With a quit condition, the wait also looks at it every 10 ms, so that the
  // request ends a wait as it would in the window.
  void WaitForAnyExit(int exitFd) override {
    ++waits;
    pollfd p{exitFd, POLLIN, 0};
    for (;;) {
      const int ready = ::poll(&p, 1, quitWhen ? 10 : -1);
      if (ready > 0 || (ready < 0 && errno != EINTR)) return;
      if (QuitRequested()) return;
    }
  }
  // The quit request counts as made once `quitWhen` says so.
  bool QuitRequested() const override { return quitWhen && quitWhen(); }
  void ReportStartFailure(const std::string& program, const std::string&) override {
    startFailures.push_back(program);
  }
  bool StopToolsOnQuit() const override { return stopToolsOnQuit; }
  void ToolStarted(int pid) override { started.push_back(pid); }

  std::vector<std::string> startFailures;
  std::vector<int> started;  // the pids of the tools started, in order
  int waits = 0;             // calls of WaitForAnyExit
  std::function<bool()> quitWhen;
  bool stopToolsOnQuit = false;
};

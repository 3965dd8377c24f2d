// parlanda-cli: the jobs of Parlanda's window without a window. Settles the
// program folder, takes its lock, runs one job in the scratch folder and
// turns the outcome into the exit status.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "Arguments.h"
#include "Catalogue.h"
#include "CheckCommand.h"
#include "Console.h"
#include "ConsoleHost.h"
#include "DeviceCommands.h"
#include "Jobs.h"
#include "ProgramSession.h"
#include "Runner.h"
#include "SentenceCommands.h"
#include "SystemReason.h"
#include "Text.h"
#include "Workspace.h"

namespace {

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

int Fail(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, text.c_str());
  return kFailure;
}

// The job of the command line; `stoppedBy` is set to the termination signal
// that stopped it, once everything is cleaned up.
int Run(int argc, char** argv, ConsoleHost& host, int& stoppedBy) {
  CliOptions options;
  std::string error;
  if (!ParseArguments(argc, argv, options, error)) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, SeeHelp(error).c_str());
    return kUsageError;
  }
  if (options.help) {
    std::fputs(UsageText(options.job).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n%s\n%s\n", kProgramName, PARLANDA_VERSION,
                Tr("Software libero: licenza GNU GPL versione 3 o successiva (GPL-3.0-or-later), senza "
                   "alcuna garanzia."),
                Fill(Tr("Codice sorgente: %1"), {PARLANDA_SOURCE}).c_str());
    return 0;
  }

  // The check reads the recordings where they are: no program folder, no lock.
  if (options.job == Job::Check) {
    const int status = RunCheck(options.checkArgs, std::cout, std::cerr,
                                [&host] { return host.QuitRequested(); });
    if (status != kCheckStopped) return status;
    stoppedBy = host.QuitSignal();
    return 128 + stoppedBy;
  }
  // The device's voices are listed and removed where they are: no program
  // lock (the jobs take the card's own).
  if (options.job == Job::Voices)
    return RunVoices(options.deviceArgs, InstalledFolder() + "Data/viftool/viftool.exe", std::cout, std::cerr);
  if (options.job == Job::Remove)
    return RunRemove(options.deviceArgs, options.quiet, std::cout, std::cerr);
  SendOptions send;
  if (options.job == Job::Send) {
    const int status = ParseSendWords(options.deviceArgs, send, std::cout, std::cerr);
    if (status >= 0) return status;
    options.quiet = options.quiet || send.quiet;
  }

  if (!SettleProgramFolder(InstalledFolder(), error)) return Fail(error);
  // The listing reads the pack where it is and takes the lock only when it
  // needs the scratch folder.
  const bool usesScratch = options.job != Job::Info;
  ProgramLock lock(AppFolder());
  if (usesScratch) {
    switch (lock.Take()) {
      case ProgramLock::Result::Taken:
        break;
      case ProgramLock::Result::HeldElsewhere:
        return Fail(Tr(kAlreadyRunning));
      case ProgramLock::Result::Failed:
        return Fail(lock.Error());
    }
    // What an earlier run left in the scratch folder goes, as at the window's start.
    ClearScratch();
  }
  SetRunnerHost(&host);
  ConsoleProgress progress(options.quiet, sys::IsTerminal(STDERR_FILENO));
  ConsoleMessages msgs(progress, host);
  msgs.ShowPathsAs(options.job == Job::Send ? send.shownPaths : options.shownPaths);
  host.SetMessages(&msgs);
  Console console{progress, msgs, host, options.quiet};

  Outcome outcome = Outcome::Failed;
  try {
    if (options.job == Job::Say)
      outcome = RunSay(options.sentence, console);
    else if (options.job == Job::Drive)
      outcome = RunDrive(options.sentence, console, options.sentence.out == "-" ? std::cerr : std::cout);
    else
      outcome = options.job == Job::Send ? RunSend(send, console) : RunJob(options, console);
  } catch (const std::exception& e) {
    // A file error that no stage guards (the window shows it in an error box).
    if (!host.QuitRequested()) msgs.Fail(ErrorText(e));
  }
  if (outcome != Outcome::Done && host.QuitRequested()) outcome = Outcome::Interrupted;
  progress.Finish();
  // No job leaves anything in the scratch folder, so the next run starts
  // clean; nor a tool running: the runner stops its own once the quit
  // request has come.
  if (usesScratch) ClearScratch();
  SetRunnerHost(nullptr);
  host.SetMessages(nullptr);

  switch (outcome) {
    case Outcome::Done:
      return 0;
    case Outcome::Failed:
      return kFailure;
    case Outcome::Interrupted:
      break;
  }
  stoppedBy = host.QuitSignal();
  return 128 + stoppedBy;
}

}  // namespace

// A link or a file of that name is removed, not followed.
void ClearScratch() { RemoveScratchFolder(); }

int main(int argc, char** argv) {
  sys::PrepareStandardStreams();
  int stoppedBy = 0;
  int status = 0;
  SetUpCatalogue(InstalledFolder());
  {
    // First, so that a signal from now on is seen by the job, never lost.
    ConsoleHost host;
    status = Run(argc, argv, host, stoppedBy);
  }
  // A stopped job, once it has cleaned up, ends by the signal that stopped
  // it, so that whoever started it (a shell loop) sees the stop as such.
  std::fflush(nullptr);
  if (stoppedBy != 0) EndBySignal(stoppedBy);
  return status;
}

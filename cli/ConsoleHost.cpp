// The runner's wait for the command line: it ends when a tool ends or the
// stop request arrives; a stop request stops the tools and then the job.
#include "ConsoleHost.h"

#include <string>

#include "Catalogue.h"

bool ConsoleHost::QuitRequested() const { return stop_.Requested(); }

int ConsoleHost::QuitSignal() const { return stop_.Signal(); }

void ConsoleHost::WaitForAnyExit(ExitWatch exits) { stop_.WaitForExitOrStop(exits); }

void ConsoleHost::ReportStartFailure(const std::string& program, const std::string& reason) {
  if (QuitRequested() || !msgs_) return;
  msgs_->ShowMessage(Fill(Tr("Impossibile avviare \"%1\": %2"), {program, reason}));
}


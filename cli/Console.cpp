// Progress lines and message lines on standard error.
#include "Console.h"

#include <cstdio>

#include "Catalogue.h"
#include "Pipeline.h"
#include "PromptTable.h"
#include "Runner.h"

namespace {

void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

}  // namespace

void ConsoleProgress::Add(const std::string& line) {
  last_ = line;
  if (quiet_) return;
  if (terminal_) {
    Write((open_ ? "\n" : "") + line);
    open_ = true;
    shownWidth_ = line.size();
  } else {
    if (held_) Write(*held_ + "\n");
    held_ = line;
  }
}

void ConsoleProgress::ReplaceLast(const std::string& line) {
  last_ = line;
  if (quiet_) return;
  if (terminal_) {
    if (!open_) {
      Add(line);
      return;
    }
    // Blanks over what is left of a longer line before.
    std::string shown = "\r" + line;
    if (line.size() < shownWidth_)
      shown += std::string(shownWidth_ - line.size(), ' ') + "\r" + line;
    Write(shown);
    shownWidth_ = line.size();
  } else {
    held_ = line;
  }
}

void ConsoleProgress::Clear() {
  Finish();
  last_.clear();
}

void ConsoleProgress::Finish() {
  if (terminal_ && open_) Write("\n");
  if (held_) Write(*held_ + "\n");
  open_ = false;
  held_.reset();
  std::fflush(stderr);
}

void ConsoleMessages::ShowMessage(const std::string& text) {
  if (host_.QuitRequested()) return;
  if (IsDeletionNote(text)) {
    // The window's note ("cancellato12") as the console's counters read.
    int k = 1;
    while (k < kPromptCount && DeletionNote(k) != text) ++k;
    const std::string prefix = Tr("Eliminazione file ogg ");
    const std::string line = prefix + std::to_string(k) + "/" + std::to_string(kPromptCount);
    if (progress_.LastLine().rfind(prefix, 0) == 0)
      progress_.ReplaceLast(line);
    else
      progress_.Add(line);
    return;
  }
  Fail(text);
}

TModalResult ConsoleMessages::MessageDlg(const std::string& text, TMsgDlgType type,
                                         TMsgDlgButtons buttons) {
  if (!host_.QuitRequested()) {
    if (type == TMsgDlgType::mtInformation)
      progress_.Add(text);
    else
      Fail(text);
  }
  return buttons == TMsgDlgButtons::mbOK ? TModalResult::mrOk : TModalResult::mrNo;
}

void ConsoleMessages::ToolErrorLine(const std::string& line) {
  if (host_.QuitRequested()) return;
  progress_.Finish();
  Write(line + "\n");
}

std::string ConsoleMessages::AsGiven(const std::string& text) const {
  std::string out = text;
  for (const auto& [absolute, given] : shown_) {
    // The root, or a path given as it is, needs nothing.
    // A folder given as none (a file named alone) may vanish: "/x/a.vif" is "a.vif".
    if (absolute.size() < 2 || absolute == given || (given.empty() && absolute.back() != '/')) continue;
    std::size_t at = out.find(absolute);
    while (at != std::string::npos) {
      // Only where a path starts: at the start, after a blank, a quote or a parenthesis.
      const bool starts = at == 0 || out[at - 1] == ' ' || out[at - 1] == '"' || out[at - 1] == '(';
      if (starts) out.replace(at, absolute.size(), given);
      at = out.find(absolute, at + (starts ? given.size() : 1));
    }
  }
  return out;
}

void ConsoleMessages::Fail(const std::string& text) {
  progress_.Finish();
  Write(std::string(kProgramName) + ": " + AsGiven(text) + "\n");
  reported_ = true;
}

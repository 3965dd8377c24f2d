// Small helpers shared by the stages.
#include "StageSupport.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "PromptTable.h"
#include "Workspace.h"

namespace stage {

void ShowCounter(ProgressList& list, const std::string& prefix, int k) {
  const std::string line = prefix + std::to_string(k) + "/" + std::to_string(kPromptCount);
  if (k == 1)
    list.Add(line);
  else
    list.ReplaceLast(line);
}

void MarkExecutable(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
}

void StageTool(const std::string& source, const std::string& target) {
  constexpr mode_t kEveryoneRuns = S_IXUSR | S_IXGRP | S_IXOTH;
  struct stat st {};
  const bool runnable = ::stat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                        (st.st_mode & kEveryoneRuns) == kEveryoneRuns;
  if (runnable && LinkOrCopyFile(source, target)) return;  // the same file, already executable
  if (!runnable) CopyFileByStream(source, target);
  MarkExecutable(target);
}

}  // namespace stage

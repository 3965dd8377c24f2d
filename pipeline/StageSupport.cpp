// Small helpers shared by the stages.
#include "StageSupport.h"

#include <filesystem>
#include <system_error>

#include "PromptTable.h"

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

}  // namespace stage

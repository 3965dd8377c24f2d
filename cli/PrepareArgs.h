// The create job's options for prepared copies of the recordings:
//   --trim  --normalize  --target LUFS (or --target=LUFS)
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Recordings.h"

// Help lines for these options, to go into `create --help`.
extern const char* const kPrepareOptionsHelp;

struct PrepareArgs {
  PrepareOptions options;
  bool targetGiven = false;

  enum class Take { NotMine, Taken, Error };
  // Takes args[i] when it is one of these options, and the value of
  // --target after it (i then points at the value). Error: `error` holds one
  // line saying what is wrong.
  Take TakeOption(const std::vector<std::string>& args, std::size_t& i, std::string& error);
  // Once every option is taken: false with one line in `error` when --target
  // came without --normalize.
  bool Finish(std::string& error) const;
  // True when the recordings are to be staged as prepared copies.
  bool Prepare() const { return options.trim || options.normalize; }
};

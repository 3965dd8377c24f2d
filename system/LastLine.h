// The last line of a program's error output, gathered from its bytes.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

// Keeps the last line of a program's error output: lines end at LF or CR
// (a progress counter), empty ones do not count, and a line is kept to its
// first kMaxLine bytes.
class LastLine {
 public:
  void Add(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      const char c = data[i];
      if (c == '\n' || c == '\r') {
        if (!partial_.empty()) last_ = std::move(partial_);
        partial_.clear();
      } else if (partial_.size() < kMaxLine) {
        partial_ += c;
      }
    }
  }
  std::string Text() const { return partial_.empty() ? last_ : partial_; }

 private:
  static constexpr std::size_t kMaxLine = 4096;
  std::string last_;
  std::string partial_;
};

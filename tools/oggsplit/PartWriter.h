// The splitter's outputs, written on a second thread so that reading and
// checking the input overlaps with writing the parts.
#pragma once

#include "AtomicFile.h"
#include "OggPages.h"
#include "System.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace oggtools {

// Parts are made in the folder dirFd, each as a temporary (AtomicFile) that
// gets the part's name once the part is committed. The calls come from
// one thread and run on the writer thread in the order made. After the first
// failure nothing more is written or renamed: parts not yet committed are
// removed, and the failure is reported by Failed() and Finish().
//
// The writer lends the page reader its buffers, and the parts are written
// straight from them: a page appended is not copied, and its buffer is
// reused only once every page in it has been written.
class PartWriter : public BufferLender {
 public:
  struct Part;

  explicit PartWriter(int dirFd);
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;
  ~PartWriter() override;

  // A new part to be created under `name`; it belongs to the writer, and is
  // not to be used after its Commit or Discard.
  Part* Open(std::string name);
  static const std::string& NameOf(const Part* part);
  // Adds a page read into one of the writer's buffers to the part.
  void Append(Part* part, const ogg_page& page);
  // The part is complete: written out, closed and renamed.
  void Commit(Part* part);
  // The part is given up: its temporary is removed.
  void Discard(Part* part);

  // True once a command has failed; a failure may show some calls late.
  bool Failed() const { return failed_.load(std::memory_order_acquire); }
  // Runs every command still queued and ends the writer thread. False when
  // a command failed; failedName() and failedErrno() then say which and why.
  bool Finish();
  const std::string& failedName() const { return failedName_; }
  int failedErrno() const { return failedErrno_; }

  size_t BufferSize() const override;
  unsigned char* Borrow() override;
  void HandBack(unsigned char* buffer) override;

 private:
  struct Buffer;
  // Bytes of one buffer to be written to a part.
  struct Span {
    iovec bytes;
    Buffer* buffer;
  };
  struct Command {
    enum class Kind { Open, Write, Commit, Discard, Stop };
    Kind kind;
    Part* part;
    std::vector<Span> spans;  // Write
  };

  Buffer* BufferOf(const unsigned char* p);
  void Release(Buffer* buffer);
  void Send(Command command);
  void HandOver();
  void Flush(Part* part);
  void Run();
  void Execute(Command& command);
  void Fail(const std::string& name, int err);

  int dir_;
  struct FreeBlock {
    void operator()(unsigned char* block) const;
  };
  std::unique_ptr<unsigned char, FreeBlock> block_;  // the buffers' bytes
  std::vector<std::unique_ptr<Buffer>> buffers_;
  std::vector<Part*> openParts_;  // the calling thread's
  std::vector<Command> outbox_;   // the calling thread's commands not yet handed over
  size_t outboxWrites_ = 0;
  std::mutex mutex_;
  std::condition_variable queued_;    // the writer has work
  std::condition_variable returned_;  // a buffer is free again
  std::vector<Command> queue_;
  std::vector<Buffer*> free_;
  std::vector<Fd> spares_;  // unnamed files made ahead by the writer thread
  std::atomic<bool> failed_{false};
  std::string failedName_;  // written by the writer thread before failed_
  int failedErrno_ = 0;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace oggtools

// The functions of libsndfile and libebur128 that the recordings use, each
// forwarding to the library opened at the first call (see SoundLibraries.h).
// The definitions carry the prototypes of <sndfile.h> and <ebur128.h>, inside
// extern "C" as there, so the compiler refuses any that differs.
#include "SoundLibraries.h"

#include <dlfcn.h>
#include <ebur128.h>
#include <sndfile.h>

#include <atomic>
#include <mutex>

namespace {

constexpr char kSndfileSoname[] = "libsndfile.so.1";
constexpr char kEbur128Soname[] = "libebur128.so.1";

struct SndfileFunctions {
  decltype(&::sf_open) open = nullptr;
  decltype(&::sf_close) close = nullptr;
  decltype(&::sf_command) command = nullptr;
  decltype(&::sf_error) error = nullptr;
  decltype(&::sf_error_number) error_number = nullptr;
  decltype(&::sf_readf_float) readf_float = nullptr;
  decltype(&::sf_seek) seek = nullptr;
  decltype(&::sf_strerror) strerror = nullptr;
  decltype(&::sf_writef_short) writef_short = nullptr;
};

struct Ebur128Functions {
  decltype(&::ebur128_init) init = nullptr;
  decltype(&::ebur128_add_frames_float) add_frames_float = nullptr;
  decltype(&::ebur128_destroy) destroy = nullptr;
  decltype(&::ebur128_loudness_global) loudness_global = nullptr;
  decltype(&::ebur128_loudness_window) loudness_window = nullptr;
};

// Sets `function` to the symbol `name` of `handle`; false with dlerror's
// text in `why` when the library has no such symbol.
template <typename Function>
bool Take(void* handle, const char* name, Function& function, std::string& why) {
  dlerror();
  function = reinterpret_cast<Function>(dlsym(handle, name));
  if (function) return true;
  const char* reason = dlerror();
  why = reason ? reason : std::string("no ") + name;
  return false;
}

bool TakeSndfile(void* h, SndfileFunctions& f, std::string& why) {
  return Take(h, "sf_open", f.open, why) && Take(h, "sf_close", f.close, why) &&
         Take(h, "sf_command", f.command, why) && Take(h, "sf_error", f.error, why) &&
         Take(h, "sf_error_number", f.error_number, why) &&
         Take(h, "sf_readf_float", f.readf_float, why) && Take(h, "sf_seek", f.seek, why) &&
         Take(h, "sf_strerror", f.strerror, why) && Take(h, "sf_writef_short", f.writef_short, why);
}

bool TakeEbur128(void* h, Ebur128Functions& f, std::string& why) {
  return Take(h, "ebur128_init", f.init, why) &&
         Take(h, "ebur128_add_frames_float", f.add_frames_float, why) &&
         Take(h, "ebur128_destroy", f.destroy, why) &&
         Take(h, "ebur128_loudness_global", f.loudness_global, why) &&
         Take(h, "ebur128_loudness_window", f.loudness_window, why);
}

// A library opened by its soname at the first call of Get() and kept open.
// Once loaded, Get() is one atomic load; the lock is taken only to load, and
// on every call while the library cannot be loaded (then nothing is read
// anyway).
template <typename Functions>
class LazyLibrary {
 public:
  using Taker = bool (*)(void* handle, Functions& functions, std::string& why);

  LazyLibrary(const char* what, const char* soname, Taker take)
      : what_(what), usual_(soname), take_(take), soname_(soname) {}

  // The library's functions; nullptr when it cannot be loaded.
  const Functions* Get() {
    if (const Functions* f = loaded_.load(std::memory_order_acquire)) return f;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tried_) Load();
    return loaded_.load(std::memory_order_relaxed);
  }

  // Why Get() returned nullptr. The text stays valid until UseSoname.
  const char* Error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_.c_str();
  }

  // Forgets the loaded functions; the next Get() opens `soname` (nullptr:
  // the usual one). The handle opened before stays open: something may still
  // hold what it gave.
  void UseSoname(const char* soname) {
    std::lock_guard<std::mutex> lock(mutex_);
    soname_ = soname ? soname : usual_;
    tried_ = false;
    error_.clear();
    loaded_.store(nullptr, std::memory_order_release);
  }

 private:
  void Load() {
    tried_ = true;
    // Only a fixed soname, so the loader looks in the system's library
    // folders alone; RTLD_LOCAL keeps its symbols (and its codecs') out of
    // the program's own lookups.
    void* handle = dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* reason = dlerror();
      error_ = "cannot load " + what_ + ": " + (reason ? reason : soname_);
      return;
    }
    std::string why;
    if (!take_(handle, functions_, why)) {
      error_ = "cannot load " + what_ + ": " + why;
      dlclose(handle);
      return;
    }
    loaded_.store(&functions_, std::memory_order_release);
  }

  const std::string what_;
  const std::string usual_;
  const Taker take_;
  std::mutex mutex_;
  std::string soname_;
  bool tried_ = false;
  std::string error_;
  Functions functions_;
  std::atomic<const Functions*> loaded_{nullptr};
};

LazyLibrary<SndfileFunctions>& Sndfile() {
  static LazyLibrary<SndfileFunctions> library("libsndfile, which reads the recordings",
                                               kSndfileSoname, TakeSndfile);
  return library;
}

LazyLibrary<Ebur128Functions>& Ebur128() {
  static LazyLibrary<Ebur128Functions> library("libebur128, which measures loudness",
                                               kEbur128Soname, TakeEbur128);
  return library;
}

}  // namespace

bool SoundLibrariesAvailable(std::string& why) {
  if (!Sndfile().Get()) {
    why = Sndfile().Error();
    return false;
  }
  if (!Ebur128().Get()) {
    why = Ebur128().Error();
    return false;
  }
  return true;
}

void UseSoundLibrarySonamesForTesting(const char* sndfile, const char* ebur128) {
  Sndfile().UseSoname(sndfile);
  Ebur128().UseSoname(ebur128);
}

extern "C" {

SNDFILE* sf_open(const char* path, int mode, SF_INFO* sfinfo) {
  const SndfileFunctions* f = Sndfile().Get();
  return f ? f->open(path, mode, sfinfo) : nullptr;
}

int sf_close(SNDFILE* sndfile) {
  const SndfileFunctions* f = Sndfile().Get();
  return f ? f->close(sndfile) : SF_ERR_SYSTEM;
}

int sf_command(SNDFILE* sndfile, int command, void* data, int datasize) {
  const SndfileFunctions* f = Sndfile().Get();
  return f ? f->command(sndfile, command, data, datasize) : SF_ERR_SYSTEM;
}

int sf_error(SNDFILE* sndfile) {
  const SndfileFunctions* f = Sndfile().Get();
  return f ? f->error(sndfile) : SF_ERR_SYSTEM;
}

// Without the library every error is its not loading.
const char* sf_error_number(int errnum) {
  const SndfileFunctions* f = Sndfile().Get();
  return f ? f->error_number(errnum) : Sndfile().Error();
}

const char* sf_strerror(SNDFILE* sndfile) {
  const SndfileFunctions* f = Sndfile().Get();
  return f ? f->strerror(sndfile) : Sndfile().Error();
}

sf_count_t sf_readf_float(SNDFILE* sndfile, float* ptr, sf_count_t frames) {
  const SndfileFunctions* f = Sndfile().Get();
  return f ? f->readf_float(sndfile, ptr, frames) : 0;
}

sf_count_t sf_seek(SNDFILE* sndfile, sf_count_t frames, int whence) {
  const SndfileFunctions* f = Sndfile().Get();
  return f ? f->seek(sndfile, frames, whence) : -1;
}

sf_count_t sf_writef_short(SNDFILE* sndfile, const short* ptr, sf_count_t frames) {
  const SndfileFunctions* f = Sndfile().Get();
  return f ? f->writef_short(sndfile, ptr, frames) : 0;
}

ebur128_state* ebur128_init(unsigned int channels, unsigned long samplerate, int mode) {
  const Ebur128Functions* f = Ebur128().Get();
  return f ? f->init(channels, samplerate, mode) : nullptr;
}

// Without the library no state was ever made, so there is none to destroy.
void ebur128_destroy(ebur128_state** st) {
  if (const Ebur128Functions* f = Ebur128().Get()) f->destroy(st);
}

int ebur128_add_frames_float(ebur128_state* st, const float* src, size_t frames) {
  const Ebur128Functions* f = Ebur128().Get();
  return f ? f->add_frames_float(st, src, frames) : EBUR128_ERROR_INVALID_MODE;
}

int ebur128_loudness_global(ebur128_state* st, double* out) {
  const Ebur128Functions* f = Ebur128().Get();
  return f ? f->loudness_global(st, out) : EBUR128_ERROR_INVALID_MODE;
}

int ebur128_loudness_window(ebur128_state* st, unsigned long window, double* out) {
  const Ebur128Functions* f = Ebur128().Get();
  return f ? f->loudness_window(st, window, out) : EBUR128_ERROR_INVALID_MODE;
}

}  // extern "C"

// libsndfile and libebur128, loaded at their first use instead of at the
// program's start. Only the check and the preparation of recordings need
// them; the other jobs of parlanda-cli would otherwise pay for loading them
// and libsndfile's codec libraries at every start.
//
// SoundLibraries.cpp defines the functions of <sndfile.h> and <ebur128.h>
// that Recordings.cpp calls. The first call of a function of either library
// opens it by its soname (libsndfile.so.1, libebur128.so.1) and forwards to
// it from then on. When a library cannot be loaded, nothing crashes:
//   sf_open returns NULL, and sf_strerror(NULL) and sf_error_number say that
//   the library could not be loaded and why (dlerror's text);
//   ebur128_init returns NULL;
//   the other functions return their error value (0 frames, -1, an error code).
#pragma once

#include <string>

// Loads both libraries when not yet loaded. False, with one line in `why`
// naming the library that cannot be loaded and the reason, when either
// cannot be. Jobs that read recordings ask this first, so that a missing
// library is reported once instead of as every recording being unreadable.
bool SoundLibrariesAvailable(std::string& why);

// For tests only: loads the libraries under these sonames instead of the
// usual ones (nullptr: the usual one) and forgets what was loaded, so that
// the next call loads again. Call it while no sound file or loudness meter
// is open. The program itself never calls it.
void UseSoundLibrarySonamesForTesting(const char* sndfile, const char* ebur128);

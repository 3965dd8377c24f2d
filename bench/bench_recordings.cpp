// Writes 59 test recordings, one per voice prompt, as 16-bit PCM WAV files:
//   parlanda-bench-recordings <folder> <seconds> <rate> <channels> [named|numbered]
//   parlanda-bench-recordings --names   (the prompts' Ogg names in pack order)
// Each recording is a tone of its own pitch with a little noise, so the
// encoder has real work to do.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "PromptTable.h"

namespace {

// Appends the lowest byte first, the order WAV uses: 44100 in 4 bytes becomes 44 AC 00 00 in
// hexadecimal.
void Put(std::vector<char>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::vector<char> Recording(double seconds, int rate, int channels, double hz, unsigned seed) {
  // A frame is one sample for each channel, and a fraction of a frame is cut off. One second at
  // 44100 Hz in stereo is 44100 frames and 176400 data bytes.
  const auto frames = static_cast<uint32_t>(seconds * rate);
  const uint32_t dataSize = frames * static_cast<uint32_t>(channels) * 2;
  std::vector<char> out;
  out.reserve(44 + dataSize);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8-byte chunk header: 44 header bytes less 8 makes 36, plus
  // the data.
  Put(out, 36 + dataSize, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put(out, 16, 4);
  // Format 1 is plain PCM; the fields after it are channels, sample rate, bytes per second, bytes
  // per frame and bits per sample, in that fixed order.
  Put(out, 1, 2);
  Put(out, static_cast<uint32_t>(channels), 2);
  Put(out, static_cast<uint32_t>(rate), 4);
  Put(out, static_cast<uint32_t>(rate * channels * 2), 4);
  Put(out, static_cast<uint32_t>(channels * 2), 2);
  Put(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put(out, dataSize, 4);
  // Seeded by the caller, so the same build writes the same noise for a prompt in each run.
  std::mt19937 noise(seed);
  std::uniform_int_distribution<int> jitter(-600, 600);
  for (uint32_t i = 0; i < frames; ++i) {
    // The peak of 9000 plus at most 600 of noise stays well inside the 16-bit range, so the cast
    // below cannot overflow.
    const double tone = 9000 * std::sin(2 * M_PI * hz * i / rate);
    for (int c = 0; c < channels; ++c)
      Put(out, static_cast<uint16_t>(static_cast<int16_t>(tone + jitter(noise))), 2);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--names") {
    for (int k = 1; k <= kPromptCount; ++k) std::printf("%s\n", OggName(k).c_str());
    return 0;
  }
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <folder> <seconds> <rate> <channels> [named|numbered]\n",
                 argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const double seconds = std::atof(argv[2]);
  const int rate = std::atoi(argv[3]);
  const int channels = std::atoi(argv[4]);
  // Any other fifth argument, or none, selects the WavName names.
  const bool numbered = argc > 5 && std::string(argv[5]) == "numbered";
  if (seconds <= 0 || rate <= 0 || channels < 1 || channels > 2) {
    std::fprintf(stderr, "bad recording format\n");
    return 2;
  }
  std::filesystem::create_directories(folder);
  for (int k = 1; k <= kPromptCount; ++k) {
    // The prompt number sets both pitch and noise seed: prompt 1 sounds at 192 Hz, prompt 2 at 204
    // Hz.
    const std::vector<char> wav = Recording(seconds, rate, channels, 180.0 + 12 * k, k);
    std::ofstream file(folder / (numbered ? NumberedName(k) : WavName(k)), std::ios::binary);
    file.write(wav.data(), static_cast<std::streamsize>(wav.size()));
    // Flushing brings out errors still hidden by buffering, such as a full disk; a file that could
    // not be opened fails here too.
    if (!file.flush()) {
      std::perror("write");
      return 1;
    }
  }
  return 0;
}

// Changing the sample rate with libsamplerate.
#include "Resample.h"

#include <cmath>

#include <samplerate.h>

// Converts a whole buffer with one call to src_simple, the output sized beforehand and then cut to
// what the library really produced. Equal rates copy the input unchanged, empty input gives empty
// output, and on failure the output is left empty.
bool ResampleInterleaved(const std::vector<float>& in, int channels, long from, long to, std::vector<float>& out,
                         std::string& error, ResampleQuality quality) {
  out.clear();
  if (from == to) {
    out = in;
    return true;
  }
  const size_t frames = in.size() / static_cast<size_t>(channels);
  if (frames == 0) return true;
  const double ratio = static_cast<double>(to) / static_cast<double>(from);
  // Rounded up, with 16 frames to spare: 1000 frames from 22050 to 16000 Hz make 726, so there is
  // room for 742.
  out.resize((static_cast<size_t>(std::ceil(static_cast<double>(frames) * ratio)) + 16) *
             static_cast<size_t>(channels));
  SRC_DATA data{};
  data.data_in = in.data();
  data.data_out = out.data();
  data.input_frames = static_cast<long>(frames);
  data.output_frames = static_cast<long>(out.size() / static_cast<size_t>(channels));
  data.src_ratio = ratio;
  data.end_of_input = 1;
  const int err = src_simple(&data, quality == ResampleQuality::Fastest ? SRC_SINC_FASTEST : SRC_SINC_MEDIUM_QUALITY, channels);
  if (err != 0) {
    error = src_strerror(err);
    out.clear();
    return false;
  }
  out.resize(static_cast<size_t>(data.output_frames_gen) * static_cast<size_t>(channels));
  return true;
}

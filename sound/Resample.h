// Changing the sample rate of interleaved float samples with libsamplerate:
// the one resampler that the encoder and the sentence sound share.
#pragma once

#include <string>
#include <vector>

// libsamplerate's sinc converters: the fastest for the encoder, which
// resamples whole recordings; the medium one where quality is all.
enum class ResampleQuality { Fastest, Medium };

// Resamples `in` (`channels` interleaved) from `from` to `to` Hz into `out`.
// False with libsamplerate's own words in `error` when it cannot.
bool ResampleInterleaved(const std::vector<float>& in, int channels, long from, long to, std::vector<float>& out,
                         std::string& error, ResampleQuality quality = ResampleQuality::Medium);

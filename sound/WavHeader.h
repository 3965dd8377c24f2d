// The 44-byte header of a 16-bit PCM WAV file: the one writer of it that the
// decoder, the sentence sound and the studio's takes share.
#pragma once

#include <array>
#include <cstdint>

using WavHeaderBytes = std::array<unsigned char, 44>;

// `dataBytes` is the length of the samples that follow; lengths past what the
// format can hold are written as its largest value.
WavHeaderBytes PcmWavHeader(int channels, long rate, uint64_t dataBytes);

// Feeds arbitrary bytes to the check of one Ogg Vorbis stream, renumbering the
// serial of every accepted page as the join does, and checks that an accepted
// stream really is one complete stream.
#include "OggPages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  oggtools::MemorySource source(data, size);
  oggtools::PageReader reader(source);
  long pages = 0;
  bool sawEos = false;
  uint64_t bytes = 0;
  const oggtools::StreamCheck check = oggtools::ReadVorbisStream(reader, [&](ogg_page& page) {
    Require(!sawEos);
    Require((pages == 0) == (ogg_page_bos(&page) != 0));
    Require(ogg_page_pageno(&page) == pages);
    sawEos = ogg_page_eos(&page) != 0;
    ++pages;
    bytes += static_cast<uint64_t>(page.header_len + page.body_len);

    // A new serial with a fresh checksum must read back as a valid page.
    const uint32_t serial = oggtools::PageSerial(page) + 1;
    oggtools::SetPageSerial(page, serial);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, page.header_len + page.body_len);
    std::memcpy(buffer, page.header, static_cast<size_t>(page.header_len));
    std::memcpy(buffer + page.header_len, page.body, static_cast<size_t>(page.body_len));
    ogg_sync_wrote(&sync, page.header_len + page.body_len);
    ogg_page again;
    Require(ogg_sync_pageout(&sync, &again) == 1);
    Require(oggtools::PageSerial(again) == serial);
    ogg_sync_clear(&sync);
    return true;
  });
  if (check.status == oggtools::StreamCheck::Status::Ok) {
    Require(pages > 0 && sawEos);
    // An accepted stream is nothing but its pages.
    Require(bytes == size);
  } else {
    Require(check.status == oggtools::StreamCheck::Status::Invalid && !check.reason.empty());
  }
  return 0;
}

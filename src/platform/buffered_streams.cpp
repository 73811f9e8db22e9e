#include "platform/buffered_streams.h"

namespace morvik {

namespace {

constexpr std::size_t flush_size = 4096;

}  // namespace

bool GatheringSink::write(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() >= flush_size) flush();
  return true;
}

void GatheringSink::flush() {
  if (!pending_.empty()) write_out_(pending_);
  pending_.clear();
}

ByteRead BufferedByteSource::read() {
  if (next_ < filled_) return ByteRead::of(buffer_[next_++]);
  if (ended_) return ByteRead::end();
  const Fill got = fill(buffer_);
  switch (got.kind) {
    case Fill::Kind::interrupted: return ByteRead::interruption();
    case Fill::Kind::end: ended_ = true; return ByteRead::end();
    case Fill::Kind::bytes: break;
  }
  next_ = 0;
  filled_ = got.count;
  return ByteRead::of(buffer_[next_++]);
}

}  // namespace morvik

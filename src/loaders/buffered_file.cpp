// Buffered reads for the loaders' format libraries (see the header).
#include "loaders/buffered_file.hpp"

#include <algorithm>
#include <cstring>

namespace zpdb {

// Copies from the buffer while the position lies inside it. Otherwise, a request of at least one
// block goes straight to the backend, and a smaller one refills the buffer from the position. A
// refill of 0 bytes means end of file and returns the bytes copied so far.
std::size_t BufferedFile::read(void* out, std::size_t bytes, std::error_code& ec) {
  auto* target = static_cast<char*>(out);
  std::size_t done = 0;
  while (done < bytes) {
    if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferLength_) {
      const auto offset = static_cast<std::size_t>(position_ - bufferStart_);
      const std::size_t take = std::min(bytes - done, bufferLength_ - offset);
      std::memcpy(target + done, buffer_.data() + offset, take);
      done += take;
      position_ += take;
      continue;
    }
    const std::size_t left = bytes - done;
    if (left >= kFileBlockBytes) {
      // A large read goes straight to the caller.
      const std::size_t got = file_->readAt(position_, target + done, left, ec);
      if (ec) return 0;
      done += got;
      position_ += got;
      // A direct read ends the call, so a short count from the backend is returned as it is,
      // without a second try.
      break;
    }
    buffer_.resize(kFileBlockBytes);
    bufferStart_ = position_;
    bufferLength_ = file_->readAt(position_, buffer_.data(), buffer_.size(), ec);
    if (ec) {
      bufferLength_ = 0;
      return 0;
    }
    if (bufferLength_ == 0) break;
  }
  return done;
}

}  // namespace zpdb

#pragma once
// An upstream answer's gzip or deflate coding undone, a piece at a time or whole.
#include "platform/result.h"

#include <zlib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ovrana::server {

enum class BodyCoding { identity, gzip, deflate };

// The coding a Content-Encoding value names; nullopt for one this cannot undo
// (another coding, or more than one).
std::optional<BodyCoding> body_coding(std::string_view content_encoding);

class BodyDecoder {
 public:
  // `coding` is gzip or deflate.
  explicit BodyDecoder(BodyCoding coding);
  ~BodyDecoder();
  BodyDecoder(const BodyDecoder&) = delete;
  BodyDecoder& operator=(const BodyDecoder&) = delete;

  // The next coded bytes; they must stay in place until take() gives 0.
  void feed(std::string_view coded);
  // Up to `room` decoded bytes into `out`: 0 once the fed bytes are used up or the
  // coded stream has ended; an error for bytes that are no such coding.
  [[nodiscard]] Result<size_t> take(char* out, size_t room);
  // The coded stream came to its proper end; bytes after it are ignored.
  bool finished() const { return finished_; }

 private:
  [[nodiscard]] bool start(int window_bits);

  z_stream zs_{};
  BodyCoding coding_;
  bool started_ = false;
  bool finished_ = false;
  // A deflate answer without its zlib wrapper is tried again as bare deflate.
  bool tried_bare_ = false;
  bool output_pending_ = false;
  int feeds_ = 0;
  std::string_view first_fed_;
};

// The whole body decoded; an error for a corrupt body, for one that ends early, or
// for one that would grow beyond `limit` bytes.
[[nodiscard]] Result<std::string> decode_whole_body(BodyCoding coding, std::string_view coded, size_t limit);

}  // namespace ovrana::server

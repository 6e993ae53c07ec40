/*
 * Undoes gzip or deflate content coding with zlib. body_coding maps a Content-Encoding value to a
 * coding. BodyDecoder keeps one z_stream across feed and take calls and starts zlib on the first
 * take. decode_whole_body drives one decoder over a whole body in fixed steps until it yields
 * nothing. For deflate, a failure before any output restarts zlib in raw mode over the first bytes
 * fed.
 */
#include "server/body_decoder.h"

#include "platform/ascii_text.h"

#include <algorithm>
#include <climits>

namespace ovrana::server {

namespace {

// 15 is zlib's largest window, 32 KiB.
constexpr int kWindowBits = 15;
// zlib's way of asking for the gzip wrapper.
constexpr int kGzipWrapper = 16;
constexpr size_t kWholeStep = 65536;

}  // namespace

std::optional<BodyCoding> body_coding(std::string_view content_encoding) {
  const std::string name = ascii_text::to_lower(ascii_text::trim_view(content_encoding));
  // The value is compared whole, so a list such as "gzip, br" gives nullopt.
  if (name.empty() || name == "identity") return BodyCoding::identity;
  if (name == "gzip" || name == "x-gzip") return BodyCoding::gzip;
  if (name == "deflate") return BodyCoding::deflate;
  return std::nullopt;
}

BodyDecoder::BodyDecoder(BodyCoding coding) : coding_(coding) {}

BodyDecoder::~BodyDecoder() {
  if (started_) inflateEnd(&zs_);
}

bool BodyDecoder::start(int window_bits) {
  if (started_) inflateEnd(&zs_);
  // What was fed stays to be read.
  z_stream fresh{};
  fresh.next_in = zs_.next_in;
  fresh.avail_in = zs_.avail_in;
  zs_ = fresh;
  started_ = inflateInit2(&zs_, window_bits) == Z_OK;
  return started_;
}

void BodyDecoder::feed(std::string_view coded) {
  // Only the first piece is remembered, for the bare-deflate retry in take.
  if (++feeds_ == 1) first_fed_ = coded;
  // Pieces are far below 4 GiB; the cast cannot cut one short.
  zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(coded.data()));
  zs_.avail_in = static_cast<uInt>(coded.size());
}

Result<size_t> BodyDecoder::take(char* out, size_t room) {
  // Nothing to do when the stream has ended, when no input or held output is left, or when there
  // is no room.
  if (finished_ || (zs_.avail_in == 0 && !output_pending_) || room == 0) return {.value = 0};
  // 15 + 16 = 31 asks for the gzip wrapper; 15 alone asks for the zlib wrapper.
  if (!started_ && !start(coding_ == BodyCoding::gzip ? kWindowBits + kGzipWrapper : kWindowBits)) {
    return {.error = "the decoder could not start"};
  }
  zs_.next_out = reinterpret_cast<Bytef*>(out);
  zs_.avail_out = static_cast<uInt>(std::min<size_t>(room, UINT_MAX));
  int rc = inflate(&zs_, Z_NO_FLUSH);
  // The retry happens once, only while a single piece has been fed and nothing has been output,
  // since only then does first_fed_ still hold the start of the stream.
  if (rc == Z_DATA_ERROR && coding_ == BodyCoding::deflate && !tried_bare_ && feeds_ == 1 && zs_.total_out == 0) {
    // Still within the first bytes fed, which are still in place: read them again as bare deflate.
    tried_bare_ = true;
    // A negative window size asks zlib for raw deflate with no wrapper.
    if (!start(-kWindowBits)) return {.error = "the decoder could not start"};
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(first_fed_.data()));
    zs_.avail_in = static_cast<uInt>(first_fed_.size());
    zs_.next_out = reinterpret_cast<Bytef*>(out);
    zs_.avail_out = static_cast<uInt>(std::min<size_t>(room, UINT_MAX));
    rc = inflate(&zs_, Z_NO_FLUSH);
  }
  // The bytes made are the room offered minus what zlib left unused.
  const size_t made = std::min<size_t>(room, UINT_MAX) - zs_.avail_out;
  // A full output may leave decoded bytes inside zlib with no input left to fetch them.
  output_pending_ = zs_.avail_out == 0;
  if (rc == Z_STREAM_END) {
    finished_ = true;
    // Input after the stream's end is dropped, so later takes return 0.
    zs_.avail_in = 0;
  } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
    return {.error = std::string("corrupt coded body") + (zs_.msg ? std::string(": ") + zs_.msg : std::string())};
  }
  return {.value = made};
}

Result<std::string> decode_whole_body(BodyCoding coding, std::string_view coded, size_t limit) {
  if (coding == BodyCoding::identity) return {.value = std::string(coded)};
  BodyDecoder decoder(coding);
  decoder.feed(coded);
  std::string out;
  for (;;) {
    const size_t had = out.size();
    // Grows the string by 64 KiB, decodes into the new tail, then trims it to what was made.
    out.resize(had + kWholeStep);
    const Result<size_t> made = decoder.take(out.data() + had, kWholeStep);
    if (!made) return {.error = made.error};
    out.resize(had + *made.value);
    // The message gives the limit in whole MiB: a limit of 10485760 reads "larger than 10 MiB".
    if (out.size() > limit) return {.error = "larger than " + std::to_string(limit >> 20) + " MiB once decoded"};
    // 0 means the input is spent or the stream ended; finished() below tells which.
    if (*made.value == 0) break;
  }
  if (!decoder.finished()) return {.error = "coded body ends early"};
  return {.value = std::move(out)};
}

}  // namespace ovrana::server

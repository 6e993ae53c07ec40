/*
 * Maps charset labels to iconv names and converts text through a Converter that owns one iconv
 * descriptor. Every call takes the label through canonical_name first. A UTF-8 target checks its
 * input with is_valid_utf8 and copies it instead of calling iconv. Strict calls give nullopt at
 * the first invalid sequence. decode_replacing puts U+FFFD in place of each invalid sequence's
 * first byte and goes on.
 */
#include "platform/text_codec.h"

#include "platform/ascii_text.h"

#include <iconv.h>

#include <cerrno>
#include <map>

namespace ovrana::text_codec {

namespace {

std::string normalise_label(std::string_view label) {
  std::string out;
  for (char c : label) {
    // Blanks anywhere are dropped and letters lowered, so " UTF-8 " and "Utf-8" both find "utf-8".
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    out.push_back(ascii_text::to_lower(c));
  }
  return out;
}

class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in`. An invalid sequence fails the whole; with a
  // `replacement`, that takes the place of its first byte and the rest goes on.
  std::optional<std::string> convert(std::string_view in, std::optional<std::string_view> replacement = {}) {
    std::string out;
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char buffer[4096];
    while (true) {
      char* dst = buffer;
      size_t dst_left = sizeof buffer;
      const size_t rc =
          src_left ? iconv(cd_, &src, &src_left, &dst, &dst_left) : iconv(cd_, nullptr, nullptr, &dst, &dst_left);
      out.append(buffer, static_cast<size_t>(dst - buffer));
      if (rc != static_cast<size_t>(-1)) {
        if (src_left == 0) return out;
        continue;
      }
      // E2BIG means the buffer filled. Its bytes are already appended, so the loop goes on with it
      // empty.
      if (errno == E2BIG) continue;
      // EILSEQ, or EINVAL for a truncated sequence at the end.
      if (!replacement) return std::nullopt;
      out += *replacement;
      // Only the offending sequence's first byte is skipped; its other bytes are tried again as
      // new input.
      ++src;
      --src_left;
      // Resets the descriptor's shift state so the next bytes decode from the initial state.
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::optional<std::string> canonical_name(std::string_view label) {
  static const std::map<std::string, std::string> kNames = {
      {"utf-8", "UTF-8"},
      {"utf8", "UTF-8"},
      {"utf_8", "UTF-8"},
      {"utf-8-sig", "UTF-8"},
      {"gbk", "GBK"},
      {"cp936", "GBK"},
      {"gb18030", "GB18030"},
      {"gb2312", "GB2312"},
      {"latin-1", "ISO-8859-1"},
      {"latin1", "ISO-8859-1"},
      {"iso-8859-1", "ISO-8859-1"},
      {"iso8859-1", "ISO-8859-1"},
      {"l1", "ISO-8859-1"},
      {"utf-16", "UTF-16"},
      {"utf16", "UTF-16"},
      {"utf-16le", "UTF-16LE"},
      {"utf-16be", "UTF-16BE"},
      {"ascii", "ASCII"},
      {"us-ascii", "ASCII"},
      {"big5", "BIG5"},
      {"shift_jis", "SHIFT_JIS"},
      {"euc-jp", "EUC-JP"},
      {"euc-kr", "EUC-KR"},
      {"windows-1252", "WINDOWS-1252"},
      {"cp1252", "WINDOWS-1252"},
      {"koi8-r", "KOI8-R"},
      {"windows-1251", "WINDOWS-1251"},
  };
  const auto it = kNames.find(normalise_label(label));
  if (it == kNames.end()) return std::nullopt;
  return it->second;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    size_t len = 0;
    unsigned int cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and bytes above 0xF4 could only
    // start code points above U+10FFFF, so both are refused here.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else
      return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(bytes[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong three- and four-byte forms, UTF-16 surrogates and code points above
    // U+10FFFF. For example, E0 80 80 decodes to 0 and fails.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += len;
  }
  return true;
}

std::optional<std::string> decode_strict(std::string_view bytes, std::string_view charset) {
  const auto name = canonical_name(charset);
  if (!name) return std::nullopt;
  if (*name == "UTF-8") {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  Converter conv("UTF-8", *name);
  if (!conv.ok()) return std::nullopt;
  return conv.convert(bytes);
}

std::optional<std::string> encode_strict(std::string_view utf8, std::string_view charset) {
  const auto name = canonical_name(charset);
  // The input is checked before iconv, so invalid UTF-8 and an unrepresentable character both give
  // nullopt.
  if (!name || !is_valid_utf8(utf8)) return std::nullopt;
  if (*name == "UTF-8") return std::string(utf8);
  Converter conv(*name, "UTF-8");
  if (!conv.ok()) return std::nullopt;
  return conv.convert(utf8);
}

std::string decode_replacing(std::string_view bytes, std::string_view charset) {
  // An unknown label falls back to UTF-8, which here goes through iconv so invalid bytes are
  // replaced.
  const std::string name = canonical_name(charset).value_or("UTF-8");
  Converter conv("UTF-8", name);
  if (!conv.ok()) return {};
  return conv.convert(bytes, "\xEF\xBF\xBD").value_or("");
}

}  // namespace ovrana::text_codec

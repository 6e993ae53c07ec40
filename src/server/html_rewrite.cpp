/*
 * Rewrites an HTML page as plain text, with no DOM. Each step scans a lower-cased copy for markers
 * and builds a new string from slices of the original, so the copy's offsets must match the
 * original's. rewrite_html_counted runs CDN-address replacement and font-preconnect removal
 * together, repeating until a removal joins no text. After that it marks qualifying external style
 * sheets as non-blocking once and adds a fallback script. The preconnect and style-sheet steps
 * share the link-tag finder and the attribute parser.
 */
#include "server/html_rewrite.h"

#include "platform/ascii_text.h"
#include "platform/log.h"

#include <array>
#include <optional>
#include <vector>

namespace ovrana::server {

namespace {

struct CdnPair {
  std::string_view source;  // lower case; compared without regard to case
  std::string_view target;
};

// Each source is matched as a prefix against the lower-cased page, so it must be written in lower
// case. The first matching entry wins, so a source that is a prefix of another must come after it.
constexpr std::array<CdnPair, 13> kCdnMap{{
    {"https://fonts.googleapis.com/"
     "css2?family=inter:wght@300;400;500;600&family=jetbrains+mono:wght@400;500&display=swap",
     "/oc/vendor/fonts/fonts.css"},
    {"https://fonts.googleapis.com/css2?family=inter:wght@400;500;600&display=swap", "/oc/vendor/fonts/fonts.css"},
    {"https://cdnjs.cloudflare.com/ajax/libs/highlight.js/11.9.0/styles/github.min.css",
     "/oc/vendor/highlightjs/styles/github.min.css"},
    {"https://cdnjs.cloudflare.com/ajax/libs/highlight.js/11.9.0/highlight.min.js",
     "/oc/vendor/highlightjs/highlight.min.js"},
    {"https://cdnjs.cloudflare.com/ajax/libs/marked/11.1.1/marked.min.js", "/oc/vendor/marked/marked.min.js"},
    {"https://cdnjs.cloudflare.com/ajax/libs/font-awesome/6.4.0/css/all.min.css",
     "/oc/vendor/fontawesome/css/all.min.css"},
    {"https://cdn.jsdelivr.net/npm/katex@0.16.9/dist/katex.min.css", "/oc/vendor/katex/katex.min.css"},
    {"https://cdn.jsdelivr.net/npm/katex@0.16.9/dist/katex.min.js", "/oc/vendor/katex/katex.min.js"},
    {"https://cdn.jsdelivr.net/npm/katex@0.16.9/dist/contrib/auto-render.min.js",
     "/oc/vendor/katex/contrib/auto-render.min.js"},
    {"https://cdn.jsdelivr.net/npm/easymde/dist/easymde.min.css", "/oc/vendor/easymde/easymde.min.css"},
    {"https://cdn.jsdelivr.net/npm/easymde/dist/easymde.min.js", "/oc/vendor/easymde/easymde.min.js"},
    {"https://cdn.jsdelivr.net/npm/easymde@2.18.0/dist/easymde.min.css", "/oc/vendor/easymde/easymde.min.css"},
    {"https://cdn.jsdelivr.net/npm/easymde@2.18.0/dist/easymde.min.js", "/oc/vendor/easymde/easymde.min.js"},
}};

constexpr std::string_view kFontCssHost = "fonts.googleapis.com";
constexpr std::string_view kFontFileHost = "fonts.gstatic.com";
// A link qualifies for the non-blocking step only if its lower-cased attribute text contains one
// of these anywhere, not only in href.
constexpr std::array<std::string_view, 3> kTargetMarkers{kFontCssHost, kFontFileHost, "easymde.min.css"};

// Inserted just before the tag's '>'. The print media lets the sheet load without holding up
// rendering, onload switches it to all media, and the flag makes a later run skip the tag.
constexpr std::string_view kNonblockingAttributes =
    R"( media="print" onload="this.media='all'" data-oc-nonblocking="1")";
constexpr std::string_view kNonblockingFlag = R"(data-oc-nonblocking="1")";
constexpr std::string_view kFallbackMarker = "__oc_nonblocking_fallback__";
// After 2500 ms this sets every flagged link to all media, in case an onload never runs. The
// leading marker comment tells insert_fallback_script that the page already has it.
constexpr std::string_view kFallbackBlock =
    "<!-- __oc_nonblocking_fallback__ -->\n"
    "<script>setTimeout(function(){try{var s=document.querySelectorAll('link[data-oc-nonblocking=\"1\"]');"
    "for(var i=0;i<s.length;i++){s[i].media='all';}}catch(e){}},2500);</script>\n";

// Two levels of glued tags already go beyond any page seen; the rest is hostile.
constexpr int kMaxRewritePasses = 4;

using ascii_text::is_space;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// One attribute of a tag's attribute text (lower-cased copy).
struct Attribute {
  std::string_view name;
  std::string_view value;
  bool quoted = false;
};

struct Attributes {
  std::vector<Attribute> list;
  // False when a quoted value never closes: such a tag is left alone, since
  // text added after it could close the quote and change what it says.
  bool well_formed = true;
};

// Blanks and '/' separate attributes. A name ends at a blank, '=' or '/'. A quoted value runs to
// the same quote and an unquoted one to the next blank. A name with no '=' gets an empty unquoted
// value: rel="preconnect" href=x yields rel quoted and href unquoted.
Attributes parse_attributes(std::string_view attrs) {
  Attributes out;
  size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < attrs.size() && (is_space(attrs[i]) || attrs[i] == '/')) ++i;
  };
  for (skip_blanks(); i < attrs.size(); skip_blanks()) {
    const size_t name_start = i;
    while (i < attrs.size() && !is_space(attrs[i]) && attrs[i] != '=' && attrs[i] != '/') ++i;
    Attribute attribute{attrs.substr(name_start, i - name_start), {}, false};
    size_t after_name = i;
    while (after_name < attrs.size() && is_space(attrs[after_name])) ++after_name;
    if (after_name < attrs.size() && attrs[after_name] == '=') {
      i = after_name + 1;
      while (i < attrs.size() && is_space(attrs[i])) ++i;
      if (i < attrs.size() && (attrs[i] == '"' || attrs[i] == '\'')) {
        const size_t close = attrs.find(attrs[i], i + 1);
        // An unclosed quote stops the parse, and rel_before_href then rejects the whole tag.
        if (close == std::string_view::npos) {
          out.well_formed = false;
          return out;
        }
        attribute.value = attrs.substr(i + 1, close - i - 1);
        attribute.quoted = true;
        i = close + 1;
      } else {
        const size_t value_start = i;
        while (i < attrs.size() && !is_space(attrs[i])) ++i;
        attribute.value = attrs.substr(value_start, i - value_start);
      }
    } else if (i == name_start) {
      ++i;  // a lone "=" or quote
      continue;
    }
    out.list.push_back(attribute);
  }
  return out;
}

std::optional<std::string_view> absolute_http_rest(std::string_view value) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (starts_with(value, scheme)) return value.substr(scheme.size());
  }
  return std::nullopt;
}

bool names_font_host(std::string_view href) {
  const auto rest = absolute_http_rest(href);
  if (!rest) return false;
  // The host ends at the first '/', '?', '#' or ':', which drops any path, query or port. The
  // comparison is exact, so a subdomain of a font host does not match.
  const std::string_view host = rest->substr(0, rest->find_first_of("/?#:"));
  return host == kFontCssHost || host == kFontFileHost;
}

// A quoted `rel` with that value comes before a quoted `href` that satisfies the test.
bool rel_before_href(std::string_view attrs, std::string_view rel_value, bool (*href_ok)(std::string_view)) {
  const Attributes parsed = parse_attributes(attrs);
  if (!parsed.well_formed) return false;
  bool rel_seen = false;
  for (const Attribute& a : parsed.list) {
    // Unquoted attributes are ignored. An href that comes before the matching rel does not count.
    if (!a.quoted) continue;
    if (!rel_seen && a.name == "rel" && a.value == rel_value) {
      rel_seen = true;
    } else if (rel_seen && a.name == "href" && href_ok(a.value)) {
      return true;
    }
  }
  return false;
}

// A "<link" tag: start of "<link", end just past its ">", attribute text between.
struct LinkTag {
  size_t start;
  size_t end;
  std::string_view attrs;  // of the lower-cased copy
};

// name_end is the character just past "<link". It must be a blank, '/' or '>' so that a longer tag
// name is not taken. The tag ends at the first '>' after the name, and if there is none there is
// no tag.
std::optional<LinkTag> link_tag_at(std::string_view low, size_t start) {
  const size_t name_end = start + 5;
  if (name_end >= low.size()) return std::nullopt;
  const char next = low[name_end];
  if (!is_space(next) && next != '/' && next != '>') return std::nullopt;
  const size_t close = low.find('>', name_end);
  if (close == std::string_view::npos) return std::nullopt;
  return LinkTag{start, close + 1, low.substr(name_end, close - name_end)};
}

// The page keeps its own case outside the replaced addresses. Any text that follows a matched
// source, such as a query, is kept.
std::string replace_cdn_addresses(std::string_view html) {
  const std::string low = ascii_text::to_lower(html);
  std::string out;
  out.reserve(html.size());
  size_t copied = 0;
  for (size_t at = low.find("https://"); at != std::string::npos; at = low.find("https://", at + 1)) {
    // A match that starts inside an already replaced address is skipped. For example, after an
    // 80-character source at offset 100, copied is 180, so a match at 150 is passed over.
    if (at < copied) continue;
    for (const CdnPair& pair : kCdnMap) {
      if (low.compare(at, pair.source.size(), pair.source) == 0) {
        out.append(html, copied, at - copied);
        out.append(pair.target);
        copied = at + pair.source.size();
        break;
      }
    }
  }
  out.append(html, copied);
  return out;
}

struct Removal {
  std::string text;
  // A removal that joined two non-blank pieces can form a new address or tag.
  bool joined_text = false;
};

// `keep_apart`: a removal that would join two non-blank pieces leaves a blank instead,
// so nothing new can form.
Removal remove_font_preconnects(std::string_view html, bool keep_apart) {
  const std::string low = ascii_text::to_lower(html);
  Removal result;
  result.text.reserve(html.size());
  size_t copied = 0;
  // A "<link" inside another tag's attribute text is text, not a tag.
  for (size_t at = low.find("<link"), next = 0; at != std::string::npos; at = low.find("<link", next)) {
    const auto tag = link_tag_at(low, at);
    next = tag ? tag->end : at + 1;
    if (!tag || !rel_before_href(tag->attrs, "preconnect", names_font_host)) continue;
    size_t end = tag->end;
    while (end < low.size() && is_space(low[end])) ++end;
    // The left side is safe when the tag starts the text or follows a blank, '>' or quote.
    // Otherwise, if text follows, the two sides meet: "a<link ...>b" becomes "ab", or "a b" under
    // keep_apart.
    const bool left_safe =
        at == 0 || is_space(low[at - 1]) || low[at - 1] == '>' || low[at - 1] == '"' || low[at - 1] == '\'';
    const bool joins = !left_safe && end < low.size();
    result.text.append(html, copied, at - copied);
    if (joins && keep_apart) {
      result.text.push_back(' ');
    } else if (joins) {
      result.joined_text = true;
    }
    copied = end;
  }
  result.text.append(html, copied);
  return result;
}

bool absolute_http(std::string_view href) { return absolute_http_rest(href).has_value(); }

bool wants_nonblocking(std::string_view attrs) {
  bool marked = false;
  // Cheap substring tests run before parsing. A tag that is already flagged or contains any media=
  // text is left alone, so a second rewrite changes nothing.
  for (std::string_view marker : kTargetMarkers) marked = marked || attrs.find(marker) != std::string_view::npos;
  if (!marked) return false;
  if (attrs.find("data-oc-nonblocking") != std::string_view::npos) return false;
  if (attrs.find("media=") != std::string_view::npos) return false;
  return rel_before_href(attrs, "stylesheet", absolute_http);
}

std::string make_stylesheets_nonblocking(std::string_view html) {
  const std::string low = ascii_text::to_lower(html);
  std::string out;
  out.reserve(html.size());
  size_t copied = 0;
  for (size_t at = low.find("<link"), next = 0; at != std::string::npos; at = low.find("<link", next)) {
    const auto tag = link_tag_at(low, at);
    next = tag ? tag->end : at + 1;
    if (!tag || !wants_nonblocking(tag->attrs)) continue;
    // close is the tag's '>', so the attributes go right before it and the '>' is written again.
    const size_t close = tag->end - 1;
    out.append(html, copied, close - copied);
    out.append(kNonblockingAttributes);
    out.push_back('>');
    copied = tag->end;
  }
  out.append(html, copied);
  return out;
}

std::string insert_fallback_script(std::string text) {
  if (text.find(kNonblockingFlag) == std::string::npos || text.find(kFallbackMarker) != std::string::npos) {
    return text;
  }
  std::string out;
  out.reserve(text.size() + kFallbackBlock.size());
  size_t copied = 0;
  // The block goes before each lower-case "</head>" in the page's own text. A page without one
  // gets no script.
  for (size_t at = text.find("</head>"); at != std::string::npos; at = text.find("</head>", at + 1)) {
    out.append(text, copied, at - copied);
    out.append(kFallbackBlock);
    copied = at;
  }
  out.append(text, copied);
  return out;
}

}  // namespace

RewrittenHtml rewrite_html(std::string_view html) { return detail::rewrite_html_counted(html).result; }

detail::CountedRewrite detail::rewrite_html_counted(std::string_view html) {
  // Empty input gives empty html, made_nonblocking false and zero passes.
  if (html.empty()) return {};
  std::string text(html);
  // Removing a tag glued to other text can form a new address or tag; run again
  // until nothing new forms, so a second rewrite changes nothing. Tags nested
  // deeper than a page needs would make that quadratic: the last pass keeps
  // the pieces apart.
  int passes = 0;
  for (bool joined = true; joined;) {
    ++passes;
    // Addresses are replaced before removals, so a removal can expose an address for the next pass
    // to replace. On pass kMaxRewritePasses keep_apart leaves joined_text false, so there are at
    // most four passes.
    Removal removal = remove_font_preconnects(replace_cdn_addresses(text), passes == kMaxRewritePasses);
    text = std::move(removal.text);
    joined = removal.joined_text;
  }
  text = insert_fallback_script(make_stylesheets_nonblocking(text));
  // This is checked on the final text, so it is also true when the input already carried flagged
  // links.
  const bool made_nonblocking = text.find(kNonblockingFlag) != std::string::npos;
  return {.result = {.html = std::move(text), .made_nonblocking = made_nonblocking}, .passes = passes};
}

std::string detail::rewrite_html_for_local_proxy(std::string_view html) {
  RewrittenHtml result = rewrite_html(html);
  if (result.made_nonblocking) log::line("[OvranaProxy] html rewrite enabled non-blocking styles for external CSS");
  return std::move(result.html);
}

}  // namespace ovrana::server

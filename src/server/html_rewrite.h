#pragma once
// The rewrite applied to HTML pages passing the proxy: public CDN addresses to
// the local library copies, font preconnect hints removed, font and editor style
// sheets made non-blocking with a fallback that switches them on.
#include <string>
#include <string_view>

namespace ovrana::server {

struct RewrittenHtml {
  std::string html;
  // The result holds non-blocking style sheets.
  bool made_nonblocking = false;
};

// The rewrite, pure.
RewrittenHtml rewrite_html(std::string_view html);

namespace detail {

struct CountedRewrite {
  RewrittenHtml result;
  // Times the address and hint rewrite went over the whole page; bounded, whatever the page.
  int passes = 0;
};
// The rewrite, with the work it took.
CountedRewrite rewrite_html_counted(std::string_view html);

// The same with one log line when it made style sheets non-blocking.
std::string rewrite_html_for_local_proxy(std::string_view html);

}  // namespace detail

}  // namespace ovrana::server

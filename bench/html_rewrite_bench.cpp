// The rewrite of a proxied page of 1 MB, in MB/s.
#include "server/html_rewrite.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Builds a page just under 1 MiB: a head of external stylesheet and script links, then the same
// paragraph appended until one more copy would reach 1 << 20 bytes, then the closing tags.
std::string one_megabyte_page() {
  std::string page =
      "<!doctype html><html><head>\n"
      "<link rel=\"preconnect\" href=\"https://fonts.gstatic.com\" crossorigin>\n"
      "<link rel=\"stylesheet\" "
      "href=\"https://fonts.googleapis.com/css2?family=Inter:wght@400;500;600&display=swap\">\n"
      "<link rel=\"stylesheet\" href=\"https://fonts.googleapis.com/css2?family=Noto+Sans+SC&display=swap\">\n"
      "<link rel=\"stylesheet\" href=\"https://cdn.jsdelivr.net/npm/katex@0.16.9/dist/katex.min.css\">\n"
      "<script src=\"https://cdnjs.cloudflare.com/ajax/libs/marked/11.1.1/marked.min.js\"></script>\n"
      "</head><body>\n";
  // Each copy mixes an absolute link, a root-relative link element, non-ASCII text and a URL
  // inside code text, so the rewrite meets several kinds of input per copy.
  const std::string paragraph =
      "<p class=\"msg\">Text with <a href=\"https://example.org/page\">a link</a>, <link rel=\"icon\" href=\"/x.png\">"
      " and 汉字 <code>https://cdn.example/lib.js</code>.</p>\n";
  while (page.size() + paragraph.size() < (1 << 20)) page += paragraph;
  return page + "</body></html>\n";
}

void BM_RewriteOneMegabytePage(benchmark::State& state) {
  // Built once outside the timed loop, so only rewrite_html is measured.
  const std::string page = one_megabyte_page();
  for (auto _ : state) {
    std::string out = ovrana::server::rewrite_html(page).html;
    // Keeps the compiler from dropping the unused result and with it the work.
    benchmark::DoNotOptimize(out);
  }
  // Bytes per iteration times iterations lets the library report throughput in bytes per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_RewriteOneMegabytePage)->Unit(benchmark::kMillisecond);

}  // namespace

#include "web/html/parse.h"

namespace ovrana::html {
namespace {

GumboOptions options_without_errors() {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  return options;
}

const GumboOptions OPTIONS = options_without_errors();

}  // namespace

void GumboOutputDeleter::operator()(GumboOutput* output) const { gumbo_destroy_output(&OPTIONS, output); }

ParsedDocument parse_document(std::string_view html) {
  return ParsedDocument(gumbo_parse_with_options(&OPTIONS, html.data(), html.size()));
}

}  // namespace ovrana::html

#pragma once
// Gumbo's parse of a page, without its error list: on hostile markup (tens of
// thousands of nested elements) the list alone grows to gigabytes.
#include <gumbo.h>

#include <memory>
#include <string_view>

namespace ovrana::html {

struct GumboOutputDeleter {
  void operator()(GumboOutput* output) const;
};
using ParsedDocument = std::unique_ptr<GumboOutput, GumboOutputDeleter>;

// Never null; gumbo builds a document from any input.
ParsedDocument parse_document(std::string_view html);

}  // namespace ovrana::html

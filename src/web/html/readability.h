#pragma once
// The main-content extractor: finds the article of a page and gives its text.
#include <string>
#include <string_view>

namespace ovrana::html {

// The page's main content as plain paragraphs separated by blank lines, with
// navigation, comments and other boilerplate, links and images left out.
// Empty when the page has no main content. (The text carries no links, so the
// page's address is not needed to resolve any.)
std::string readability_extract(std::string_view html);

}  // namespace ovrana::html

// Every fuzz target over its committed corpus (seeds and past findings), so each
// compiler and sanitizer of the normal build runs what the fuzzers found.
#include "fuzz_targets.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ovrana::fuzz {
namespace {

struct Target {
  const char* name;
  void (*entry)(std::string_view);
};

class CorpusReplay : public ::testing::TestWithParam<Target> {};

TEST_P(CorpusReplay, EveryInputKeepsTheTargetsProperties) {
  const std::filesystem::path folder = std::filesystem::path(OVRANA_FUZZ_CORPUS_DIR) / GetParam().name;
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string input = testing::read_file(entry.path());
    EXPECT_NO_THROW(GetParam().entry(input)) << entry.path();
    ++inputs;
  }
  EXPECT_GT(inputs, 0) << "no corpus in " << folder;
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay,
                         ::testing::Values(Target{"html_rewrite", html_rewrite}, Target{"url", url},
                                           Target{"proxy_rules", proxy_rules}, Target{"content_type", content_type},
                                           Target{"tunnel_frames", tunnel_frames},
                                           Target{"meta_charset", meta_charset}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovrana::fuzz

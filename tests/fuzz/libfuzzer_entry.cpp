// libFuzzer's entry for the target named by OVRANA_FUZZ_ENTRY; a finding stops
// the fuzzer like a crash, so it keeps the input.
#include "fuzz_targets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    ovrana::fuzz::OVRANA_FUZZ_ENTRY(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const ovrana::fuzz::Finding&) {
    __builtin_trap();
  }
  return 0;
}

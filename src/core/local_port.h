#pragma once
// The loopback port of the local server: 27700, or OVRANA_LOCAL_PORT when set.
#include <string>

namespace ovrana {

int local_port();
// "http://127.0.0.1:<port>"
std::string local_base_url();

}  // namespace ovrana

#pragma once
// What a resource's server says of it now: the headers that change when the
// resource does.
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/result.h"

#include <string>

namespace ovrana::asset_update {

// The asset entry of `url` (`etag`, `last_modified`, `content_length`,
// `status_code`, `checked_at`) from a HEAD request, or, when that fails or
// answers 400 or above, from the head and first body piece of a GET, whatever its
// status; an empty object for an empty URL. The error, naming the URL, when
// neither request was answered.
[[nodiscard]] Result<Json> fetch_asset_meta(http_client::Session& session, const std::string& url);

}  // namespace ovrana::asset_update

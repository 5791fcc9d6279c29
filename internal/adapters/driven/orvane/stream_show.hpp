#pragma once
// The list calls of both endpoint families: one show whose answer streams every matching record
// into a reader while it arrives.

#include <string>
#include <string_view>

#include "internal/adapters/driven/orvane/client.hpp"
#include "internal/adapters/driven/orvane/types.hpp"

namespace orvane::platform::detail {

// A 404 finds nothing; any other error status is the platform's error. A good answer logs how
// many records it held, `noun` naming them.
template <class Reader>
Status streamShow(const Client& client, const Context& ctx, std::string_view path, const http::JsonBody& filter,
                  std::string_view operation, std::string_view noun, Reader& reader) {
    auto resp = client.post(ctx, path, filter, operation, &reader);
    if (!resp) return support::fail(resp.error());
    if (resp->StatusCode == 404) return {};
    if (isErrorStatus(resp->StatusCode)) return support::fail(handleErrorResponse(*resp, operation));
    if (auto st = reader.end(); !st)
        return support::fail(support::wrap(std::string(operation) + " failed to parse response", st.error()));
    client.logf("{}: found {} {} matching criteria", operation, reader.count(), noun);
    return {};
}

}  // namespace orvane::platform::detail

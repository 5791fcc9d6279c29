#pragma once
// The reading of streamed answers that the app and instance endpoints share.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/adapters/driven/orvane/client.hpp"

namespace orvane::platform {

namespace detail {

// Decodes every entry in order, then keeps either the records (each made by convert from
// its wire record) or, when any entry is a message, an APIError with all messages.
// Object entries are read in one pass by decodeAt while they read cleanly; from the first
// other entry on, ParseJSONLines and decode take over, so every failure is the same as if
// they had read the whole stream.
template <class T, class Decode, class DecodeAt, class Convert>
Result<std::vector<T>> parseStream(const http::Response& resp, Decode&& decode, DecodeAt&& decodeAt,
                                   Convert&& convert) {
    std::vector<T> records;
    // One record per line is the usual form: reserving for it saves regrowing a large list.
    // Bounded by the body size so that a body of blank lines cannot reserve much.
    std::size_t lines = 1;
    for (const char *p = resp.Body.data(), *end = p + resp.Body.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr; ++p)
        ++lines;
    records.reserve(std::min(lines, resp.Body.size() / 256));
    std::vector<std::string> messages;
    auto keep = [&](auto&& entry) {
        if (entry.IsMessage()) {
            messages.push_back(std::move(entry.Data.Message));
        } else if (messages.empty()) {  // once there is a message, the records are dropped
            records.push_back(convert(std::move(entry.Data)));
        }
    };
    const std::string_view body = resp.Body;
    std::size_t pos = 0;
    for (;;) {
        std::size_t next = pos;
        while (next < body.size() && (body[next] == ' ' || body[next] == '\t' || body[next] == '\n' || body[next] == '\r'))
            ++next;
        std::size_t used = 0;
        auto entry = next < body.size() ? decodeAt(body.substr(next), used) : std::nullopt;
        if (!entry) break;
        keep(*entry);
        pos = next + used;
    }
    auto st = http::ParseJSONLines(resp.Body, pos, [&](std::string_view raw) -> Status {
        auto entry = decode(raw);
        if (!entry) return std::unexpected(entry.error());
        keep(*entry);
        return {};
    });
    if (!st) return std::unexpected(st.error());
    if (!messages.empty()) {
        auto err = std::make_shared<APIError>();
        err->StatusCode = resp.StatusCode;
        err->Messages = std::move(messages);
        return support::fail(support::Error(std::move(err)));
    }
    return records;
}

// The records of a streamed answer converted to domain records as they are read, so that
// a large answer never holds both forms of every record at once.
Result<std::vector<domain::App>> parseStreamingDomainApps(const http::Response& resp);
Result<std::vector<domain::AppInstance>> parseStreamingDomainAppInstances(const http::Response& resp);

}  // namespace detail

}  // namespace orvane::platform

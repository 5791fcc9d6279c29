#include "internal/adapters/driven/orvane/types.hpp"

#include "internal/adapters/internal/http/redact.hpp"

namespace orvane::platform {

std::string APIError::text() const {
    support::JsonWriter w;
    w.beginObject();
    w.key("status_code").integer(StatusCode);
    if (!Code.empty()) w.key("code").string(Code);
    // The messages are the server's words, which may echo what it was sent.
    if (!Messages.empty()) {
        std::vector<std::string> shown;
        shown.reserve(Messages.size());
        for (const auto& m : Messages) shown.push_back(http::redact(m));
        w.key("messages").stringList(shown);
    }
    w.endObject();
    return "API error: " + w.take();
}

}  // namespace orvane::platform

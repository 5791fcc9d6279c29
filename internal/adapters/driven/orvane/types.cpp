#include "internal/adapters/driven/orvane/types.hpp"

namespace orvane::platform {

std::string APIError::text() const {
    support::JsonWriter w;
    w.beginObject();
    w.key("status_code").integer(StatusCode);
    if (!Code.empty()) w.key("code").string(Code);
    if (!Messages.empty()) w.key("messages").stringList(Messages);
    w.endObject();
    return "API error: " + w.take();
}

}  // namespace orvane::platform

// A body of a show answer, read as apps and as instances, whole and entry by entry.

#include "internal/adapters/driven/orvane/client.hpp"
#include "internal/adapters/internal/http/connection.hpp"
#include "tests/fuzz/harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvane;
    http::Response resp;
    resp.StatusCode = 200;
    // The transport leaves this much spare room past every body it hands on.
    resp.Body.reserve(size + http::curl::kBodyPadding);
    resp.Body.assign(fuzz::text(data, size));
    (void)platform::parseStreamingResponse(resp);
    (void)platform::parseStreamingAppInstanceResponse(resp);
    (void)platform::decodeAppResponse(resp.Body);
    (void)platform::decodeAppInstanceResponse(resp.Body);
    return 0;
}

// A body of a show answer, read as apps and as instances, whole and entry by entry.

#include "internal/adapters/driven/orvane/client.hpp"
#include "tests/fuzz/harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvane;
    http::Response resp;
    resp.StatusCode = 200;
    // No spare room is reserved past the body: the readers need none, so none hides a read
    // past its end from the sanitizers.
    resp.Body.assign(fuzz::text(data, size));
    (void)platform::parseStreamingResponse(resp);
    (void)platform::parseStreamingAppInstanceResponse(resp);
    (void)platform::decodeAppResponse(resp.Body);
    (void)platform::decodeAppInstanceResponse(resp.Body);
    return 0;
}

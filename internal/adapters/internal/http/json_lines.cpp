// The reader of streamed answers as raw values: each value found and checked by the
// answer scanner, then handed on.

#include "internal/adapters/internal/http/transport.hpp"
#include "internal/support/json_scanner.hpp"

namespace orvane::http {

Status ParseJSONLines(const std::string& body, const std::function<Status(std::string_view raw)>& fn) {
    return ParseJSONLines(body, 0, fn);
}

Status ParseJSONLines(const std::string& body, std::size_t from,
                      const std::function<Status(std::string_view raw)>& fn) {
    const char* begin = body.data();
    JsonScanner scan(begin + std::min(from, body.size()), begin + body.size(), begin);
    for (;;) {
        scan.skipSpace();
        if (scan.atEnd()) return {};
        const char* start = scan.pos();
        if (!scan.value()) return support::fail(support::wrap("failed to decode JSON line", Error::make(scan.message())));
        if (auto st = fn(std::string_view(start, static_cast<std::size_t>(scan.pos() - start))); !st) return st;
    }
}

}  // namespace orvane::http

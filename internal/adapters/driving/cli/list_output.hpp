#pragma once
// What a list command prints: with --output json the records as one document, otherwise
// their lines under a heading, made while the answer arrives.

#include <string_view>

#include "internal/adapters/driving/cli/json_output.hpp"
#include "internal/adapters/driving/cli/record_lines.hpp"
#include "internal/adapters/driving/cli/service_call.hpp"

namespace orvane::cli {

// show() returns the records whole; stream(lines) feeds them to lines as they are read.
template <class Record, class Show, class Stream>
int printList(const ServiceCall& call, bool json, std::string_view heading, Show&& show, Stream&& stream) {
    if (json) {
        auto records = show();
        if (!records) return call.fail(records.error());
        writeJsonDocument(*records);
        return 0;
    }
    RecordLines<Record> lines(heading);
    if (auto st = stream(lines); !st) return call.fail(st.error());
    if (auto st = lines.print(); !st) return call.fail(st.error());
    return 0;
}

}  // namespace orvane::cli

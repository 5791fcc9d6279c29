/*
 * Replays an anchored node's kept events for an alias, charging each to a budget that replays can
 * share, and recognises null scalars.
 */
#include "internal/config/yaml_source.hpp"

#include <fmt/format.h>

namespace orvane::config::yaml {

support::Result<Event> Replay::next() {
    if (pos_ >= end_) return support::fail(errorAt(alias_, "alias read past the end of its node"));
    const Event& e = kept_[pos_++];
    // Charged before the check, so exactly the maximum still passes. Events jumped over by
    // skipRest cost nothing.
    budget_.events += 1;
    budget_.bytes += e.value.size();
    if (budget_.events > kMaxAliasEvents || budget_.bytes > kMaxAliasBytes)
        return support::fail(errorAt(alias_, fmt::format("aliases expand to more than {} nodes or {} MiB of text",
                                                         kMaxAliasEvents, kMaxAliasBytes >> 20)));
    return e;
}

bool isNull(const Event& e) {
    if (e.type != EventType::Scalar) return false;
    if (e.tag == Tag::Null) return true;
    // Quoting or any other tag keeps "null" a string.
    if (e.tag != Tag::None || !e.plain) return false;
    return e.value.empty() || e.value == "~" || e.value == "null" || e.value == "Null" || e.value == "NULL";
}

}  // namespace orvane::config::yaml

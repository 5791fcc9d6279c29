#pragma once
// The reading of streamed answer entries, one at a time from a window of the stream, so
// that an answer is decoded while it arrives.

#include <cstddef>
#include <optional>
#include <string>

#include "internal/adapters/driven/orvane/types.hpp"
#include "internal/core/domain/types.hpp"

namespace orvane::platform {

using support::Error;

struct StreamWindow {
    const char* begin;  // the window's first byte, at byte base of the stream
    const char* end;
    std::size_t base;
    bool final;  // no text follows end
};

enum class EntryStep {
    Entry,   // an entry was read; pos stands after it
    End,     // only white space was left (pos at end)
    More,    // the entry at pos goes on past the window's end
    Failed,  // err holds the failure, as the stream reader reports it
};

// Reads the entry at or after pos by the reading rules into record, which must be as made
// by default, in one pass that also checks its syntax; message receives the entry's
// message. A syntax error anywhere in the entry wins over a decoding error in it. Domain
// records are filled in place, with no wire record in between.
EntryStep readEntryInto(const StreamWindow& w, const char*& pos, App& record, std::string& message,
                        std::optional<Error>& err);
EntryStep readEntryInto(const StreamWindow& w, const char*& pos, domain::App& record, std::string& message,
                        std::optional<Error>& err);
EntryStep readEntryInto(const StreamWindow& w, const char*& pos, AppInstance& record, std::string& message,
                        std::optional<Error>& err);
EntryStep readEntryInto(const StreamWindow& w, const char*& pos, domain::AppInstance& record, std::string& message,
                        std::optional<Error>& err);

// Empties a record for the next entry while keeping the room its texts and lists have, so
// that a record reused for a whole list allocates next to nothing per entry.
void clearRecord(App& record);
void clearRecord(domain::App& record);
void clearRecord(AppInstance& record);
void clearRecord(domain::AppInstance& record);

}  // namespace orvane::platform

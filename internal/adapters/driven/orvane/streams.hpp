#pragma once
// The reading of streamed answers that the app and instance endpoints share: entries are
// decoded while the body arrives, and only the unfinished tail of the text is kept.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/adapters/driven/orvane/client.hpp"
#include "internal/adapters/driven/orvane/wire_reader.hpp"
#include "internal/adapters/internal/http/body_sink.hpp"

namespace orvane::platform::detail {

// Decodes every entry in stream order, keeping either the records or, once any entry is a
// message, only the messages. Each record is decoded straight into its place in the list.
// The first failing entry ends the reading.
template <class T>
class StreamReader final : public http::BodySink {
public:
    void begin(long status, std::optional<std::uint64_t> length) override {
        status_ = status;
        if (length) length_ = *length;
    }

    bool write(std::string_view bytes) override {
        if (error_) return false;
        if (tail_.empty()) {
            // Read straight from the given bytes; only the unfinished entry is copied.
            const char* done = drain({bytes.data(), bytes.data() + bytes.size(), base_, false});
            const auto used = static_cast<std::size_t>(done - bytes.data());
            tail_.assign(done, bytes.size() - used);
            base_ += used;
        } else {
            tail_.append(bytes);
            keepTail(drain({tail_.data(), tail_.data() + tail_.size(), base_, false}));
        }
        return !error_;
    }

    // The outcome once the body has ended.
    Result<std::vector<T>> finish() {
        if (!error_) keepTail(drain({tail_.data(), tail_.data() + tail_.size(), base_, true}));
        if (error_) return std::unexpected(*error_);
        if (!messages_.empty()) {
            auto err = std::make_shared<APIError>();
            err->StatusCode = status_;
            err->Messages = std::move(messages_);
            return support::fail(support::Error(std::move(err)));
        }
        return std::move(records_);
    }

    // A whole body at once, as an answer given in memory.
    Result<std::vector<T>> read(const http::Response& resp) {
        begin(resp.StatusCode, resp.Body.size());
        write(resp.Body);
        return finish();
    }

private:
    // Reads the whole entries of the window; returns where the unread text begins.
    const char* drain(const StreamWindow& w) {
        const char* pos = w.begin;
        for (;;) {
            // Once there is a message the records are dropped: later ones go to a throwaway.
            const bool keeping = messages_.empty();
            T& record = keeping ? records_.emplace_back() : (spare_ = T{});
            message_.clear();
            const EntryStep step = readEntryInto(w, pos, record, message_, error_);
            if (step != EntryStep::Entry || !message_.empty()) {
                if (keeping) records_.pop_back();
                if (step != EntryStep::Entry) return pos;
                messages_.push_back(std::move(message_));
                records_.clear();
                continue;
            }
            if (keeping && records_.size() == kSample) sizeList(static_cast<std::size_t>(pos - w.begin) + w.base);
        }
    }

    // The list is sized once from the first records and the body's length, instead of
    // regrowing a large list several times; bounded so that a lying length costs little.
    void sizeList(std::size_t readSoFar) {
        if (length_ <= readSoFar) return;
        const std::size_t perRecord = std::max<std::size_t>(readSoFar / kSample, 1);
        const std::size_t expected = static_cast<std::size_t>(length_ / perRecord) + kSample;
        records_.reserve(std::min(expected + expected / 16, readSoFar * 4096 / perRecord + kSample));
    }

    void keepTail(const char* done) {
        const auto used = static_cast<std::size_t>(done - tail_.data());
        tail_.erase(0, used);
        base_ += used;
    }

    static constexpr std::size_t kSample = 64;
    long status_ = 0;
    std::uint64_t length_ = 0;
    std::string tail_;
    std::size_t base_ = 0;  // where tail_ begins in the stream
    std::vector<T> records_;
    T spare_;
    std::string message_;
    std::vector<std::string> messages_;
    std::optional<Error> error_;
};

using WireAppReader = StreamReader<App>;
using DomainAppReader = StreamReader<domain::App>;
using WireAppInstanceReader = StreamReader<AppInstance>;
using DomainAppInstanceReader = StreamReader<domain::AppInstance>;

}  // namespace orvane::platform::detail

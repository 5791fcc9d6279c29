#pragma once
// Where the records of a list go while the answer is read, so that a long list is never
// held as records.

#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "internal/support/error.hpp"

namespace orvane::ports {

// Records come in batches, in stream order. Open and Commit are called on the caller's
// thread; a batch may be filled on another one, one batch by one thread at a time. A
// batch that is never committed is dropped (the reader read its text again). Whatever
// the sink got counts only once the call that fed it has succeeded: on a failure it is
// to be dropped unseen.
template <class T>
class RecordSink {
public:
    class Batch {
    public:
        virtual ~Batch() = default;
        // The record is the reader's: it may be moved from, and is reused for the next one.
        virtual void Add(T& record) = 0;
    };

    virtual ~RecordSink() = default;
    // answerBytes: about how much of the answer the batch's records come from.
    virtual std::unique_ptr<Batch> Open(std::size_t answerBytes) = 0;
    // The batch's records follow those of every batch committed before it.
    virtual void Commit(std::unique_ptr<Batch> batch) = 0;
};

// A sink that keeps the records, in order.
template <class T>
class CollectingSink final : public RecordSink<T> {
public:
    std::vector<T> records;

    std::unique_ptr<typename RecordSink<T>::Batch> Open(std::size_t) override { return std::make_unique<Part>(); }
    void Commit(std::unique_ptr<typename RecordSink<T>::Batch> batch) override {
        auto& part = static_cast<Part&>(*batch).records;
        if (records.empty()) {
            records = std::move(part);
        } else {
            records.insert(records.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
        }
    }

private:
    struct Part final : RecordSink<T>::Batch {
        std::vector<T> records;
        void Add(T& record) override { records.push_back(std::move(record)); }
    };
};

// Feeds an answer read whole to a sink as one batch; its verdict is the answer's.
template <class T>
support::Status FeedSink(RecordSink<T>& sink, support::Result<std::vector<T>> records) {
    if (!records) return support::fail(records.error());
    auto batch = sink.Open(0);
    for (T& r : *records) batch->Add(r);
    sink.Commit(std::move(batch));
    return {};
}

}  // namespace orvane::ports

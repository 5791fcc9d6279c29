#pragma once
// The reading of streamed answers that the app and instance endpoints share: entries are
// decoded while the body arrives, and only the unfinished tail of the text is kept.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "internal/adapters/driven/orvane/client.hpp"
#include "internal/adapters/driven/orvane/wire_reader.hpp"
#include "internal/adapters/internal/http/body_sink.hpp"
#include "internal/core/ports/record_sink.hpp"

namespace orvane::platform::detail {

// The most one entry may take: a manifest at its bound, with room for its escapes and the
// rest of the record. Only the unfinished entry is held, so this bounds a list's memory
// whatever its length.
inline constexpr std::size_t kMaxEntryBytes = std::size_t{80} << 20;
// The most an answer for one record may be (its first entry counts; the rest is checked).
inline constexpr std::size_t kMaxRecordAnswerBytes = std::size_t{80} << 20;

inline std::string largerThan(std::string_view what, std::size_t bytes) {
    return std::string(what) + " larger than " + std::to_string(bytes >> 20) + " MiB";
}

template <class T>
using Batch = typename ports::RecordSink<T>::Batch;

// The entries read from one stretch of the answer: the records go to a batch until any
// entry is a message; then only the messages count.
template <class T>
struct Entries {
    std::vector<std::string> messages;
    std::size_t count = 0;  // records read

    // Reads the whole entries of the window, each record into one reused record that is
    // then handed to batch (none: dropped); returns the step that ended the window, with
    // pos where the unread text begins.
    EntryStep drain(const StreamWindow& w, const char*& pos, std::optional<Error>& err, Batch<T>* batch) {
        pos = w.begin;
        for (;;) {
            clearRecord(record_);
            message_.clear();
            const EntryStep step = readEntryInto(w, pos, record_, message_, err);
            if (step != EntryStep::Entry) return step;
            if (!message_.empty()) {
                messages.push_back(std::move(message_));
                continue;
            }
            ++count;
            if (batch && messages.empty()) batch->Add(record_);
        }
    }

    // Takes in the entries that follow these.
    void join(Entries&& later) {
        count += later.count;
        for (auto& m : later.messages) messages.push_back(std::move(m));
    }

private:
    T record_;
    std::string message_;
};

// Decodes the entries of a streamed answer while it arrives, in stream order, handing the
// records to a sink (by default one that keeps them). A large body is cut at line ends
// into blocks, which a few threads decode, each into a batch of its own; the batches are
// committed in order. A block that does not read cleanly to its end (a value across the
// cut, or a failure) is read again, with all that follows it, in one pass, so the first
// failing entry in stream order decides the error, with its offset. Only the unfinished
// tail of the text is kept, and blocks in flight.
template <class T>
class StreamReader final : public http::BodySink {
public:
    static constexpr std::size_t kBlockSize = std::size_t{256} << 10;

    explicit StreamReader(std::size_t blockSize = kBlockSize) : sink_(own_), blockSize_(blockSize) {}
    explicit StreamReader(ports::RecordSink<T>& sink, std::size_t blockSize = kBlockSize)
        : sink_(sink), blockSize_(blockSize) {}
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;
    ~StreamReader() override {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        work_.notify_all();
    }

    // Refuses an answer longer than maxBytes (0: any length).
    void limitTo(std::size_t maxBytes) { maxAnswer_ = maxBytes; }

    void begin(long status, std::optional<std::uint64_t>) override { status_ = status; }

    bool write(std::string_view bytes) override {
        if (error_) return false;
        received_ += bytes.size();
        if (maxAnswer_ != 0 && received_ > maxAnswer_) {
            error_ = Error::make(largerThan("answer", maxAnswer_));
            return false;
        }
        if (!blocks_) {
            readInOnePass(bytes);
            return !error_;
        }
        block_.append(bytes);
        if (block_.size() >= blockSize_) {
            if (const auto cut = block_.rfind('\n'); cut != std::string::npos) dispatch(cut + 1);
            else if (block_.size() >= 4 * blockSize_) leaveBlocks();  // long lines: not held whole
        }
        commitDone(false);
        return !error_;
    }

    // The verdict once the body has ended; the sink has had every record.
    Status end() {
        if (blocks_) leaveBlocks();
        if (!error_) {
            const char* done = nullptr;
            drainInto({tail_.data(), tail_.data() + tail_.size(), base_, true}, done);
        }
        if (error_) return std::unexpected(*error_);
        if (!all_.messages.empty()) {
            auto err = std::make_shared<APIError>();
            err->StatusCode = status_;
            err->Messages = std::move(all_.messages);
            return support::fail(support::Error(std::move(err)));
        }
        return {};
    }

    // The records read (of a good answer).
    std::size_t count() const { return all_.count; }

    // The outcome once the body has ended, when the reader kept the records itself.
    Result<std::vector<T>> finish() {
        if (auto st = end(); !st) return std::unexpected(st.error());
        return std::move(own_.records);
    }

    // A whole body at once, as an answer given in memory.
    Result<std::vector<T>> read(const http::Response& resp) {
        begin(resp.StatusCode, resp.Body.size());
        write(resp.Body);
        return finish();
    }

private:
    struct Block {
        std::string text;
        std::size_t base = 0;
        Entries<T> part;
        std::unique_ptr<Batch<T>> batch;
        bool clean = false;
        bool done = false;  // guarded by mu_
    };

    // ---- one pass ------------------------------------------------------------------------

    // Drains the window into a batch of its own, committed when it got records.
    void drainInto(const StreamWindow& w, const char*& done) {
        auto batch = sink_.Open(static_cast<std::size_t>(w.end - w.begin));
        const std::size_t before = all_.count;
        all_.drain(w, done, error_, batch.get());
        if (!error_ && all_.messages.empty() && all_.count != before) sink_.Commit(std::move(batch));
    }

    void readInOnePass(std::string_view bytes) {
        const char* done = nullptr;
        if (tail_.empty()) {
            // Read straight from the given bytes; only the unfinished entry is copied.
            drainInto({bytes.data(), bytes.data() + bytes.size(), base_, false}, done);
            const auto used = static_cast<std::size_t>(done - bytes.data());
            tail_.assign(done, bytes.size() - used);
            base_ += used;
            retryAt_ = 2 * tail_.size();
        } else {
            tail_.append(bytes);
            // An unfinished entry is read again only once it has doubled, so that a long
            // one costs a few passes instead of one per arrival.
            if (tail_.size() >= retryAt_) {
                drainInto({tail_.data(), tail_.data() + tail_.size(), base_, false}, done);
                const auto used = static_cast<std::size_t>(done - tail_.data());
                tail_.erase(0, used);
                base_ += used;
                retryAt_ = 2 * tail_.size();
            }
        }
        if (!error_ && tail_.size() > kMaxEntryBytes)
            error_ = support::wrap("failed to decode JSON line", Error::make(largerThan("value", kMaxEntryBytes)));
    }

    // ---- blocks --------------------------------------------------------------------------

    // Hands the first n bytes of block_ to the workers.
    void dispatch(std::size_t n) {
        auto b = std::make_unique<Block>();
        b->base = blockBase_;
        b->text = std::move(block_);
        block_ = reusedText();
        block_.assign(b->text, n);
        b->text.resize(n);
        b->batch = sink_.Open(n);
        blockBase_ += n;
        Block* raw = b.get();
        inFlight_.push_back(std::move(b));
        if (workers_.empty()) startWorkers();
        if (workers_.empty()) {
            decode(*raw);
            raw->done = true;
        } else {
            {
                std::lock_guard lock(mu_);
                queue_.push_back(raw);
            }
            work_.notify_one();
        }
        // Bounded, so that only a few blocks are held at once.
        while (inFlight_.size() > 2 * std::max<std::size_t>(workers_.size(), 1)) commitFront();
    }

    // Room for the next block: the text of one already committed when there is one, so
    // that the memory is faulted in once rather than for every block; room for a block
    // and one arrival more, so that appending never moves it.
    std::string reusedText() {
        std::string t;
        if (spare_.empty()) {
            t.reserve(2 * blockSize_);
        } else {
            t = std::move(spare_.back());
            spare_.pop_back();
            t.clear();
        }
        return t;
    }

    void startWorkers() {
        const unsigned cores = std::thread::hardware_concurrency();
        const unsigned n = cores > 1 ? std::min(cores - 1, 3u) : 0u;
        for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
    }

    void work() {
        for (;;) {
            Block* b = nullptr;
            {
                std::unique_lock lock(mu_);
                work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                b = queue_.front();
                queue_.pop_front();
            }
            decode(*b);
            {
                std::lock_guard lock(mu_);
                b->done = true;
            }
            done_.notify_all();
        }
    }

    static void decode(Block& b) {
        std::optional<Error> err;
        const char* pos = nullptr;
        const StreamWindow w{b.text.data(), b.text.data() + b.text.size(), b.base, true};
        b.clean = b.part.drain(w, pos, err, b.batch.get()) == EntryStep::End;
    }

    // Commits the blocks that are done, in order; with wait, all of them.
    void commitDone(bool wait) {
        while (blocks_ && !inFlight_.empty()) {
            if (!wait) {
                std::lock_guard lock(mu_);
                if (!inFlight_.front()->done) return;
            }
            commitFront();
        }
    }

    void commitFront() {
        Block& b = *inFlight_.front();
        {
            std::unique_lock lock(mu_);
            done_.wait(lock, [&] { return b.done; });
        }
        if (!b.clean) return readTheRestInOnePass();
        if (all_.messages.empty() && b.part.messages.empty() && b.part.count != 0) sink_.Commit(std::move(b.batch));
        all_.join(std::move(b.part));
        spare_.push_back(std::move(b.text));
        inFlight_.pop_front();
    }

    // The blocks that read cleanly are committed; the rest of the body is read in one pass.
    void leaveBlocks() {
        commitDone(true);
        if (blocks_) readTheRestInOnePass();
    }

    // From the first block that did not read cleanly on (or from the text not yet cut off,
    // when none is in flight): every block in flight and the rest of the body are read in
    // one pass; their batches are dropped.
    void readTheRestInOnePass() {
        for (auto& b : inFlight_) {
            std::unique_lock lock(mu_);
            done_.wait(lock, [&] { return b->done; });
        }
        blocks_ = false;
        base_ = inFlight_.empty() ? blockBase_ : inFlight_.front()->base;
        for (auto& b : inFlight_) {
            if (!error_) readInOnePass(b->text);
        }
        inFlight_.clear();
        if (!error_) readInOnePass(block_);
        block_.clear();
    }

    ports::CollectingSink<T> own_;
    ports::RecordSink<T>& sink_;
    const std::size_t blockSize_;
    std::size_t maxAnswer_ = 0;
    std::uint64_t received_ = 0;
    long status_ = 0;
    Entries<T> all_;
    std::optional<Error> error_;
    // One pass: the unfinished tail and where it begins in the stream.
    std::string tail_;
    std::size_t base_ = 0;
    std::size_t retryAt_ = 0;
    // Blocks: the text not yet cut off, where it begins, and the blocks cut off in order.
    bool blocks_ = true;
    std::string block_;
    std::size_t blockBase_ = 0;
    std::deque<std::unique_ptr<Block>> inFlight_;
    std::vector<std::string> spare_;  // texts of committed blocks, for the next ones
    std::mutex mu_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<Block*> queue_;
    bool stopping_ = false;
    std::vector<std::jthread> workers_;  // last, so that they are joined first
};

// Keeps the first record only: what an answer for one record needs.
template <class T>
class FirstRecordSink final : public ports::RecordSink<T> {
public:
    std::optional<T> first;

    std::unique_ptr<Batch<T>> Open(std::size_t) override { return std::make_unique<Part>(); }
    void Commit(std::unique_ptr<Batch<T>> batch) override {
        auto& part = static_cast<Part&>(*batch);
        if (!first && part.first) first = std::move(part.first);
    }

private:
    struct Part final : Batch<T> {
        std::optional<T> first;
        void Add(T& record) override {
            if (!first) first = std::move(record);
        }
    };
};

// The body of a successful answer that nobody reads (a create's, a delete's): read to its
// end, so that the connection can serve the next call, and dropped.
class DiscardedBody final : public http::BodySink {
public:
    void begin(long, std::optional<std::uint64_t>) override {}
    bool write(std::string_view) override { return true; }
};

using WireAppReader = StreamReader<App>;
using DomainAppReader = StreamReader<domain::App>;
using WireAppInstanceReader = StreamReader<AppInstance>;
using DomainAppInstanceReader = StreamReader<domain::AppInstance>;

}  // namespace orvane::platform::detail

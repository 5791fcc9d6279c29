#pragma once
// The reading of streamed answers that the app and instance endpoints share: entries are
// decoded while the body arrives, and only the unfinished tail of the text is kept.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iterator>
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

namespace orvane::platform::detail {

// The entries read so far: the records, or once any entry is a message, only the messages.
template <class T>
struct Entries {
    std::vector<T> records;
    std::vector<std::string> messages;

    // Reads the whole entries of the window into the lists, each record straight into its
    // place; returns the step that ended the window, with pos where the unread text begins.
    EntryStep drain(const StreamWindow& w, const char*& pos, std::optional<Error>& err) {
        pos = w.begin;
        for (;;) {
            // Once there is a message the records are dropped: later ones go to a throwaway.
            const bool keeping = messages.empty();
            T& record = keeping ? records.emplace_back() : (spare_ = T{});
            message_.clear();
            const EntryStep step = readEntryInto(w, pos, record, message_, err);
            if (step == EntryStep::Entry && message_.empty()) continue;
            if (keeping) records.pop_back();
            if (step != EntryStep::Entry) return step;
            messages.push_back(std::move(message_));
            records.clear();
        }
    }

    // Appends the entries that follow these.
    void join(Entries&& later) {
        if (!messages.empty() || !later.messages.empty()) {
            records.clear();
        } else {
            records.insert(records.end(), std::make_move_iterator(later.records.begin()),
                           std::make_move_iterator(later.records.end()));
        }
        for (auto& m : later.messages) messages.push_back(std::move(m));
    }

private:
    T spare_;
    std::string message_;
};

// Decodes the entries of a streamed answer while it arrives, in stream order. A large body
// is cut at line ends into blocks, which a few threads decode, each into a part of its
// own; the parts are joined in order. A block that does not read cleanly to its end (a
// value across the cut, or a failure) is read again, with all that follows it, in one
// pass, so the first failing entry in stream order decides the error, with its offset.
// Only the unfinished tail of the text is kept, and blocks in flight.
template <class T>
class StreamReader final : public http::BodySink {
public:
    explicit StreamReader(std::size_t blockSize = std::size_t{1} << 20) : blockSize_(blockSize) {}
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;
    ~StreamReader() override {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        work_.notify_all();
    }

    void begin(long status, std::optional<std::uint64_t> length) override {
        status_ = status;
        if (length) length_ = *length;
    }

    bool write(std::string_view bytes) override {
        if (error_) return false;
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

    // The outcome once the body has ended.
    Result<std::vector<T>> finish() {
        if (blocks_) leaveBlocks();
        if (!error_) {
            const char* done = nullptr;
            all_.drain({tail_.data(), tail_.data() + tail_.size(), base_, true}, done, error_);
        }
        if (error_) return std::unexpected(*error_);
        if (!all_.messages.empty()) {
            auto err = std::make_shared<APIError>();
            err->StatusCode = status_;
            err->Messages = std::move(all_.messages);
            return support::fail(support::Error(std::move(err)));
        }
        return std::move(all_.records);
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
        bool clean = false;
        bool done = false;  // guarded by mu_
    };

    // ---- one pass ------------------------------------------------------------------------

    void readInOnePass(std::string_view bytes) {
        const char* done = nullptr;
        if (tail_.empty()) {
            // Read straight from the given bytes; only the unfinished entry is copied.
            all_.drain({bytes.data(), bytes.data() + bytes.size(), base_, false}, done, error_);
            const auto used = static_cast<std::size_t>(done - bytes.data());
            tail_.assign(done, bytes.size() - used);
            base_ += used;
        } else {
            tail_.append(bytes);
            all_.drain({tail_.data(), tail_.data() + tail_.size(), base_, false}, done, error_);
            const auto used = static_cast<std::size_t>(done - tail_.data());
            tail_.erase(0, used);
            base_ += used;
        }
        if (all_.records.size() >= kSample && !sized_) sizeList(all_.records.size(), base_);
    }

    // The list is sized once from the first records and the body's length, instead of
    // regrowing a large list several times; bounded so that a lying length costs little.
    void sizeList(std::size_t count, std::size_t readSoFar) {
        sized_ = true;
        if (length_ <= readSoFar || count == 0) return;
        const std::size_t perRecord = std::max<std::size_t>(readSoFar / count, 1);
        const std::size_t expected = static_cast<std::size_t>(length_ / perRecord) + count;
        all_.records.reserve(std::min(expected + expected / 16, readSoFar * 4096 / perRecord + count));
    }

    // ---- blocks --------------------------------------------------------------------------

    // Hands the first n bytes of block_ to the workers.
    void dispatch(std::size_t n) {
        auto b = std::make_unique<Block>();
        b->base = blockBase_;
        b->text = std::move(block_);
        block_.reserve(blockSize_ + (blockSize_ >> 4));
        block_.assign(b->text, n);
        b->text.resize(n);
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
        b.clean = b.part.drain(w, pos, err) == EntryStep::End;
    }

    // Joins the blocks that are done, in order; with wait, all of them.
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
        if (!sized_ && all_.records.empty() && b.part.messages.empty() && !b.part.records.empty())
            sizeList(b.part.records.size(), b.text.size());
        all_.join(std::move(b.part));
        inFlight_.pop_front();
    }

    // The blocks that read cleanly are joined; the rest of the body is read in one pass.
    void leaveBlocks() {
        commitDone(true);
        if (blocks_) readTheRestInOnePass();
    }

    // From the first block that did not read cleanly on (or from the text not yet cut off,
    // when none is in flight): every block in flight and the rest of the body are read in
    // one pass.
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

    static constexpr std::size_t kSample = 64;
    const std::size_t blockSize_;
    long status_ = 0;
    std::uint64_t length_ = 0;
    Entries<T> all_;
    std::optional<Error> error_;
    bool sized_ = false;
    // One pass: the unfinished tail and where it begins in the stream.
    std::string tail_;
    std::size_t base_ = 0;
    // Blocks: the text not yet cut off, where it begins, and the blocks cut off in order.
    bool blocks_ = true;
    std::string block_;
    std::size_t blockBase_ = 0;
    std::deque<std::unique_ptr<Block>> inFlight_;
    std::mutex mu_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<Block*> queue_;
    bool stopping_ = false;
    std::vector<std::jthread> workers_;  // last, so that they are joined first
};

using WireAppReader = StreamReader<App>;
using DomainAppReader = StreamReader<domain::App>;
using WireAppInstanceReader = StreamReader<AppInstance>;
using DomainAppInstanceReader = StreamReader<domain::AppInstance>;

}  // namespace orvane::platform::detail

#pragma once
// Lists on standard output: a heading, then each record's text on a line of its own.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/adapters/driving/cli/held_text.hpp"
#include "internal/core/domain/record_text.hpp"
#include "internal/core/ports/record_sink.hpp"
#include "internal/support/output.hpp"

namespace orvane::cli {

// Written in pieces of about 64 KiB, each ending at a line's end, so that a long list is
// never held a second time as one text.
template <class T>
void writeRecordLines(std::string_view heading, const std::vector<T>& records) {
    constexpr std::size_t kPiece = 64 << 10;
    std::string text(heading);
    text.reserve(kPiece + (kPiece >> 2));
    for (const T& r : records) {
        domain::appendRecordText(text, r);
        text += '\n';
        if (text.size() >= kPiece) {
            support::writeStdout(text);
            text.clear();
        }
    }
    if (!text.empty()) support::writeStdout(text);
}

// The same lines made while the answer is read: each batch of records becomes one piece of
// text, held until print, which the caller calls once the answer is known good.
template <class T>
class RecordLines final : public ports::RecordSink<T> {
    using Batch = typename ports::RecordSink<T>::Batch;

public:
    explicit RecordLines(std::string_view heading, std::size_t memoryBound = HeldText::kMemoryBound)
        : held_(memoryBound) {
        held_.add(std::string(heading));
    }

    std::unique_ptr<Batch> Open(std::size_t answerBytes) override { return std::make_unique<Piece>(answerBytes); }
    void Commit(std::unique_ptr<Batch> batch) override {
        std::string& text = static_cast<Piece&>(*batch).text;
        // A piece outgrew its guess: it is held long, so not with the spare room.
        if (text.capacity() > text.size() + text.size() / 8) text.shrink_to_fit();
        held_.add(std::move(text));
    }
    support::Status print() { return held_.writeOut(); }

private:
    struct Piece final : Batch {
        // The text of a record is a little shorter than its entry.
        explicit Piece(std::size_t answerBytes) { text.reserve(answerBytes); }
        void Add(T& record) override {
            domain::appendRecordText(text, record);
            text += '\n';
        }
        std::string text;
    };
    HeldText held_;
};

}  // namespace orvane::cli

#pragma once
// A command's flags in the order they were added.

#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::cmdline {

// The texts are views, never copies: literals, or texts that outlive the command tree, so that
// building the tree at every start costs no heap block per text.
struct Flag {
    std::string_view name;
    char shorthand = 0;  // 0: none
    std::string_view usage;
    bool isBool = false;
    std::string* text = nullptr;
    bool* boolean = nullptr;
    std::string_view defaultText;  // shown in the help when not empty
    bool changed = false;          // given on the command line
    bool required = false;
    std::string_view valueName = "string";     // what the help shows after a text flag's name
    std::vector<std::string>* list = nullptr;  // a repeatable text flag: every value, in order
    std::string_view usageSubject = {};        // follows usage in the help ("help for" app)
    bool persistent = false;                   // accepted by the command's descendants too

    // The help text: usage, then the subject after a blank when there is one.
    std::string help() const {
        std::string out(usage);
        if (!usageSubject.empty()) out.append(" ").append(usageSubject);
        return out;
    }
};

// A flag never moves once added (settings keep pointers to flags). The first few live in
// the list itself and the rest in blocks of as many, so that a command tree costs no heap
// block per flag: most commands have a handful. A slot holds a flag only once one is added
// (the tree is built at every start, mostly with empty slots).
class FlagList {
    static constexpr std::size_t kBlock = 6;
    struct Block {
        alignas(Flag) unsigned char slots[kBlock * sizeof(Flag)];
        std::unique_ptr<Block> next;
        Flag& at(std::size_t i) { return *std::launder(reinterpret_cast<Flag*>(slots) + i); }
        const Flag& at(std::size_t i) const { return *std::launder(reinterpret_cast<const Flag*>(slots) + i); }
    };

    template <class F, class B>
    class Iter {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Flag;
        using difference_type = std::ptrdiff_t;
        using pointer = F*;
        using reference = F&;
        Iter() = default;
        Iter(B* block, std::size_t left) : block_(left ? block : nullptr), left_(left) {}
        F& operator*() const { return block_->at(i_); }
        F* operator->() const { return &block_->at(i_); }
        Iter& operator++() {
            if (--left_ == 0) {
                block_ = nullptr;
            } else if (++i_ == kBlock) {
                block_ = block_->next.get();
                i_ = 0;
            }
            return *this;
        }
        Iter operator++(int) {
            Iter old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iter& o) const { return block_ == o.block_ && (!block_ || i_ == o.i_); }

    private:
        B* block_ = nullptr;
        std::size_t i_ = 0;
        std::size_t left_ = 0;
    };

public:
    using iterator = Iter<Flag, Block>;
    using const_iterator = Iter<const Flag, const Block>;

    FlagList() = default;
    ~FlagList() {
        for (Flag& f : *this) f.~Flag();
    }
    FlagList(const FlagList&) = delete;
    FlagList& operator=(const FlagList&) = delete;

    Flag& add(Flag f) {
        Block* b = &first_;
        std::size_t i = size_;
        for (; i >= kBlock; i -= kBlock) {
            if (!b->next) b->next = std::make_unique<Block>();
            b = b->next.get();
        }
        Flag* slot = new (b->slots + i * sizeof(Flag)) Flag(std::move(f));
        ++size_;
        return *slot;
    }

    std::size_t size() const { return size_; }
    iterator begin() { return {&first_, size_}; }
    iterator end() { return {}; }
    const_iterator begin() const { return {&first_, size_}; }
    const_iterator end() const { return {}; }

private:
    Block first_;
    std::size_t size_ = 0;
};

}  // namespace orvane::cmdline

#pragma once
// Errors are values: a cheap-to-copy handle on an immutable node with an optional cause.

#include <concepts>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::support {

class Error;

// One link of an error chain. Typed errors (DomainError, APIError, ...) derive from it.
class ErrorNode {
public:
    virtual ~ErrorNode() = default;
    // The whole text of the error, causes included where the node shows them.
    virtual std::string text() const = 0;
    // The next link of the chain, if any.
    virtual std::optional<Error> unwrap() const;
    // Whether this node counts as the target (by default: the very same node).
    virtual bool is(const ErrorNode& target) const { return this == &target; }
};

class Error {
public:
    Error(std::shared_ptr<const ErrorNode> node);  // NOLINT: implicit on purpose
    template <std::derived_from<ErrorNode> T>
    Error(std::shared_ptr<T> node) : Error(std::shared_ptr<const ErrorNode>(std::move(node))) {}

    // A plain error with a message and no cause.
    static Error make(std::string message);

    std::string text() const { return node_->text(); }
    const ErrorNode& node() const { return *node_; }
    const std::shared_ptr<const ErrorNode>& shared() const { return node_; }
    std::optional<Error> cause() const { return node_->unwrap(); }

    // The first node of type T along the chain (this error first), or nullptr.
    // The pointer lives as long as this error.
    template <class T>
    const T* find() const {
        std::optional<Error> cur = *this;
        while (cur) {
            if (auto p = dynamic_cast<const T*>(&cur->node())) return p;
            cur = cur->cause();
        }
        return nullptr;
    }

    // Whether this error or one of its causes counts as the target.
    bool is(const Error& target) const;

private:
    std::shared_ptr<const ErrorNode> node_;
};

// "step: <cause text>", keeping the cause reachable.
Error wrap(std::string_view step, const Error& cause);
// An error whose text is given whole but which keeps cause reachable
// (for formats where the cause's text does not simply follow ": ").
Error wrapWithText(std::string text, const Error& cause);

using Status = std::expected<void, Error>;
template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(std::string message) { return fail(Error::make(std::move(message))); }

}  // namespace orvane::support

/*
 * Builds two kinds of node, a message without a cause and a text with one, and searches the chains
 * they form. A wrapper shares ownership of its cause, so a chain lives as long as a handle on its
 * outermost node.
 */
#include "internal/support/error.hpp"

namespace orvane::support {
namespace {

class MessageError final : public ErrorNode {
public:
    explicit MessageError(std::string m) : message_(std::move(m)) {}
    std::string text() const override { return message_; }

private:
    std::string message_;
};

class WrapError final : public ErrorNode {
public:
    WrapError(std::string t, Error c) : text_(std::move(t)), cause_(std::move(c)) {}
    std::string text() const override { return text_; }
    std::optional<Error> unwrap() const override { return cause_; }

private:
    std::string text_;
    Error cause_;
};

}  // namespace

std::optional<Error> ErrorNode::unwrap() const { return std::nullopt; }

Error::Error(std::shared_ptr<const ErrorNode> node) : node_(std::move(node)) {}

Error Error::make(std::string message) { return Error(std::make_shared<MessageError>(std::move(message))); }

// Each node's own is() decides before the walk goes on to its cause; the target's causes are not
// looked at.
bool Error::is(const Error& target) const {
    std::optional<Error> cur = *this;
    while (cur) {
        if (cur->node().is(target.node())) return true;
        cur = cur->cause();
    }
    return false;
}

Error wrap(std::string_view step, const Error& cause) {
    // Joined once here, so text() later copies it without walking the chain.
    std::string t(step);
    t += ": ";
    t += cause.text();
    return Error(std::make_shared<WrapError>(std::move(t), cause));
}

Error wrapWithText(std::string text, const Error& cause) {
    return Error(std::make_shared<WrapError>(std::move(text), cause));
}

}  // namespace orvane::support

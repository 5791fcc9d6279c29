/*
 * Checks chains of plain, wrapped and typed errors. Texts join from the outermost step inwards,
 * cause() goes one link at a time, and is() and find() search from the outside in. Plain nodes
 * match by identity, while CodedError overrides is() to match by its code.
 */
#include "internal/support/error.hpp"

#include <gtest/gtest.h>

namespace orvane::support {
namespace {

// A typed node that counts as any other node of its type with the same code.
class CodedError final : public ErrorNode {
public:
    explicit CodedError(int code, std::optional<Error> cause = std::nullopt) : code_(code), cause_(std::move(cause)) {}
    // Leaves the cause out, so a chain's text can end here while the cause stays reachable through
    // unwrap().
    std::string text() const override { return "coded " + std::to_string(code_); }
    std::optional<Error> unwrap() const override { return cause_; }
    bool is(const ErrorNode& target) const override {
        auto t = dynamic_cast<const CodedError*>(&target);
        return t != nullptr && t->code_ == code_;
    }
    int code() const { return code_; }

private:
    int code_;
    std::optional<Error> cause_;
};

TEST(Error, WrapChainsTextsAndKeepsCauses) {
    const Error root = Error::make("connection refused");
    const Error mid = wrap("failed to send", root);
    const Error top = wrap("failed to create app", mid);
    EXPECT_EQ(root.text(), "connection refused");
    EXPECT_EQ(top.text(), "failed to create app: failed to send: connection refused");
    ASSERT_TRUE(top.cause());
    // Comparing the pointers proves that the cause is the very same node, not one with equal text.
    EXPECT_EQ(top.cause()->shared(), mid.shared());
    EXPECT_EQ(top.cause()->cause()->shared(), root.shared());
    EXPECT_FALSE(root.cause());
    // An empty step gets no special treatment: the separator stays.
    EXPECT_EQ(wrap("", root).text(), ": connection refused");

    const Error whole = wrapWithText("API error (500): boom", root);
    EXPECT_EQ(whole.text(), "API error (500): boom");
    EXPECT_TRUE(whole.is(root));
}

TEST(Error, IsMatchesNodeIdentityAlongChain) {
    const Error a = Error::make("same");
    const Error b = Error::make("same");
    // A copied handle shares the node, so identity survives copying.
    const Error copy = a;
    EXPECT_TRUE(a.is(a));
    EXPECT_TRUE(copy.is(a));
    EXPECT_FALSE(a.is(b)) << "equal texts are not the same error";
    EXPECT_TRUE(wrap("x", wrap("y", a)).is(a));
    EXPECT_FALSE(a.is(wrap("x", a))) << "a cause is not its wrapper";
}

TEST(Error, TypedNodesFoundAndCompared) {
    const Error typed(std::make_shared<CodedError>(7, Error::make("root")));
    const Error chain = wrap("outer", wrap("inner", typed));
    EXPECT_EQ(chain.text(), "outer: inner: coded 7");

    // The pointer leads into a node that chain keeps alive, so it must not outlive chain.
    const CodedError* found = chain.find<CodedError>();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->code(), 7);
    EXPECT_EQ(Error::make("plain").find<CodedError>(), nullptr);

    // The first typed node wins.
    const Error two(std::make_shared<CodedError>(1, typed));
    EXPECT_EQ(two.find<CodedError>()->code(), 1);

    // The target is a new node, so no address can match; the wrappers say no, and the typed node
    // then compares 7 with 7.
    EXPECT_TRUE(chain.is(Error(std::make_shared<CodedError>(7))));
    EXPECT_FALSE(chain.is(Error(std::make_shared<CodedError>(8))));
    // Reaches past the typed node to its own cause.
    EXPECT_EQ(chain.find<CodedError>()->unwrap()->text(), "root");
}

TEST(Error, ResultHelpers) {
    const Result<int> bad = fail("nope");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "nope");
    // fail gives a std::unexpected<Error>, which converts to Status as well as to a Result of
    // another value type.
    const Status s = fail(wrap("step", Error::make("cause")));
    EXPECT_EQ(s.error().text(), "step: cause");
    const Result<int> good = 3;
    EXPECT_EQ(*good, 3);
}

}  // namespace
}  // namespace orvane::support

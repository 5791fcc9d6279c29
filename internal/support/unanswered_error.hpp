#pragma once
// A platform call that got no usable answer: refused, reset, TLS, a time-out, a cut, the repeats
// used up. Nothing is known then of what the platform holds, so whatever the error's words say,
// it never means that a record is missing.

#include <memory>
#include <optional>
#include <string>

#include "internal/support/error.hpp"

namespace orvane::support {

class UnansweredError final : public ErrorNode {
public:
    explicit UnansweredError(Error cause) : cause_(std::move(cause)) {}
    // Adds no words of its own: the text stays the cause's.
    std::string text() const override { return cause_.text(); }
    std::optional<Error> unwrap() const override { return cause_; }

private:
    Error cause_;
};

inline Error unanswered(Error cause) { return Error(std::make_shared<UnansweredError>(std::move(cause))); }
inline bool isUnanswered(const Error& e) { return e.find<UnansweredError>() != nullptr; }

}  // namespace orvane::support

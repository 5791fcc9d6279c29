#pragma once
// What the core may know of an error that came from a platform answer, without knowing the
// adapter's error types: the answer's status, and whether an earlier send of the same request
// had an unknown outcome (no answer, a transport error or a 5xx) before this answer came.

#include "internal/support/error.hpp"

namespace orvane::support {

class AnsweredError {
public:
    virtual ~AnsweredError() = default;
    virtual long answerStatus() const = 0;
    virtual bool afterUnknownSend() const = 0;
};

// The first answered error along the chain, or nullptr.
inline const AnsweredError* answeredError(const Error& e) { return e.find<AnsweredError>(); }

}  // namespace orvane::support

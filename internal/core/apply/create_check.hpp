#pragma once
// After a create whose answer was lost: whether the platform holds the record, and whether it is
// the one that was sent. A create may have been carried out although no answer came (a transport
// error, a 5xx, a cut); repeating it blind then gets "already exists" for the run's own record.

#include <functional>
#include <optional>
#include <string>

#include "internal/core/domain/types.hpp"
#include "internal/core/ports/driven/repositories.hpp"
#include "internal/support/context.hpp"
#include "internal/support/error.hpp"

namespace orvane::apply {

// What a failed create attempt says about its record.
enum class CreateFailure {
    Refused,        // answered below 500 and not 409: nothing was created
    Unknown,        // no answer, a transport error or a 5xx: it may have been created
    AlreadyExists,  // 409: the record exists, whoever made it
};
CreateFailure classifyCreateFailure(const support::Error& err);

// Whether the answer came after an earlier send of the same call whose outcome was unknown (the
// transport's own repeats), so that an "already exists" may be that send's doing.
bool followsUnknownSend(const support::Error& err);

struct FoundRecord {
    enum Kind {
        Missing,
        Matches,
        Differs
    } kind = Missing;
    std::string difference;  // for Differs: what differs, in words
};

// Shows the record by its key and compares it with what was sent. An error when the show itself
// failed other than with a missing record: then nothing is known.
support::Result<FoundRecord> findCreatedApp(const support::Context& ctx, ports::AppRepository& repo,
                                            const std::string& region, const domain::App& sent);
support::Result<FoundRecord> findCreatedInstance(const support::Context& ctx, ports::AppInstanceRepository& repo,
                                                 const std::string& region, const domain::AppInstance& sent);

// Follows the attempts of one create action. Once an attempt's outcome is unknown, an "already
// exists" is checked with `find`: the record as sent counts as created by this run, another is a
// conflict. Without such an attempt, "already exists" is someone else's record: a conflict too.
// Either way a 409 is never repeated as such.
class CreateFollowUp {
public:
    enum class Next {
        Repeat,
        Created,
        Conflict
    };

    // `what` names the record in the conflict's words ("instance web on op:site-1").
    CreateFollowUp(std::string what, std::function<support::Result<FoundRecord>()> find);

    // The record may be there before the first attempt (a deletion whose outcome is unknown is
    // being undone): an "already exists" is then checked, not taken for a conflict.
    void mayExist() { unknown_ = true; }
    // After a failed attempt; for Conflict, conflict() is the action's error.
    Next afterFailure(const support::Error& err);
    // When the attempts are over without success (all failed, or the run was cut): whether an
    // attempt of unknown outcome did create the record as sent.
    bool createdAfterAll();
    // After createdAfterAll: an attempt may have created the record and its check failed too, so
    // the record may be on the platform without anyone knowing of it.
    bool undecided() const { return undecided_; }
    const std::optional<support::Error>& conflict() const { return conflict_; }

private:
    std::string what_;
    std::function<support::Result<FoundRecord>()> find_;
    bool unknown_ = false;  // some attempt may have created the record
    bool undecided_ = false;
    std::optional<support::Error> conflict_;
};

}  // namespace orvane::apply

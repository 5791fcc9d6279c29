/*
 * Works out what became of a create that failed. The error is first classified by the status of
 * its answer; the find functions then look the record up and reduce it to missing, matching or
 * differing; CreateFollowUp joins both over the attempts of one create. Its unknown_ flag is never
 * cleared once set, and it decides whether an "already exists" is checked or is a conflict at
 * once. The caller hands over each failure, and asks createdAfterAll, then undecided, when the
 * attempts end without success.
 */
#include "internal/core/apply/create_check.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "internal/core/domain/errors.hpp"
#include "internal/support/answered_error.hpp"

namespace orvane::apply {

using support::Error;
using support::Result;

CreateFailure classifyCreateFailure(const Error& err) {
    const auto* answered = support::answeredError(err);
    if (!answered) return CreateFailure::Unknown;
    const long status = answered->answerStatus();
    // Tested before the ranges below, since 409 is also under 500 and would otherwise end up as
    // Refused.
    if (status == 409) return CreateFailure::AlreadyExists;
    if (status >= 500) return CreateFailure::Unknown;
    return CreateFailure::Refused;
}

bool followsUnknownSend(const Error& err) {
    const auto* answered = support::answeredError(err);
    return answered && answered->afterUnknownSend();
}

namespace {

// The first field of what was sent that the platform shows otherwise, as "<what> is <shown> on
// the platform, <sent> was sent"; empty when none differs.
struct Differences {
    std::string first;
    void text(std::string_view what, const std::string& shown, const std::string& sent) {
        // A non-empty `first` blocks later differences, so the order of the calls decides which
        // one is reported. The values are printed quoted and escaped, which makes an empty one or
        // a trailing space visible.
        if (first.empty() && shown != sent)
            first = fmt::format("{} is {:?} on the platform, {:?} was sent", what, shown, sent);
    }
    // For fields too long to show.
    void same(std::string_view what, bool equal) {
        if (first.empty() && !equal) first = fmt::format("{} differs from what was sent", what);
    }
};

// Works on its own copy, so the caller's rules keep their order. Duplicates stay in: a rule sent
// twice but shown once still makes the lists unequal.
std::vector<domain::SecurityRule> sorted(std::vector<domain::SecurityRule> rules) {
    auto key = [](const domain::SecurityRule& r) {
        return std::tie(r.Protocol, r.PortRangeMin, r.PortRangeMax, r.RemoteCIDR);
    };
    std::ranges::sort(rules, [&](const auto& a, const auto& b) { return key(a) < key(b); });
    return rules;
}

FoundRecord verdict(const Differences& d) {
    if (d.first.empty()) return {FoundRecord::Matches, {}};
    return {FoundRecord::Differs, d.first};
}

}  // namespace

Result<FoundRecord> findCreatedApp(const support::Context& ctx, ports::AppRepository& repo, const std::string& region,
                                   const domain::App& sent) {
    auto shown = repo.ShowApp(ctx, region, sent.Key);
    if (!shown) {
        // Only a missing record becomes a result, with the default kind Missing. Any other error
        // is passed on, so that "not there" and "could not look" stay apart.
        if (domain::IsNotFoundError(shown.error())) return FoundRecord{};
        return support::fail(shown.error());
    }
    Differences d;
    d.text("deployment", shown->Deployment, sent.Deployment);
    d.text("image path", shown->ImagePath, sent.ImagePath);
    d.text("default flavor", shown->DefaultFlavor.Name, sent.DefaultFlavor.Name);
    d.same("manifest", shown->DeploymentManifest == sent.DeploymentManifest);
    // The platform need not keep the rules in the order they were sent.
    d.same("outbound connections", sorted(shown->RequiredOutboundConnections) == sorted(sent.RequiredOutboundConnections));
    return verdict(d);
}

Result<FoundRecord> findCreatedInstance(const support::Context& ctx, ports::AppInstanceRepository& repo,
                                        const std::string& region, const domain::AppInstance& sent) {
    auto shown = repo.ShowAppInstance(ctx, region, sent.Key);
    if (!shown) {
        if (domain::IsNotFoundError(shown.error())) return FoundRecord{};
        return support::fail(shown.error());
    }
    Differences d;
    // The instance's own key is not compared, since the record was looked up by it.
    d.text("app organization", shown->AppKey.Organization, sent.AppKey.Organization);
    d.text("app name", shown->AppKey.Name, sent.AppKey.Name);
    d.text("app version", shown->AppKey.Version, sent.AppKey.Version);
    d.text("flavor", shown->Flavor.Name, sent.Flavor.Name);
    return verdict(d);
}

CreateFollowUp::CreateFollowUp(std::string what, std::function<Result<FoundRecord>()> find)
    : what_(std::move(what)), find_(std::move(find)) {}

CreateFollowUp::Next CreateFollowUp::afterFailure(const Error& err) {
    switch (classifyCreateFailure(err)) {
        case CreateFailure::Refused:
            return Next::Repeat;
        case CreateFailure::Unknown:
            // A later refusal does not reset this: after 502 and then 400, a 409 is still checked.
            unknown_ = true;
            return Next::Repeat;
        case CreateFailure::AlreadyExists:
            break;
    }
    if (!unknown_ && !followsUnknownSend(err)) {
        conflict_ = support::wrap(fmt::format("{} already exists and was not created by this run", what_), err);
        return Next::Conflict;
    }
    // Needed when only the transport's own repeat was in doubt: if the show below fails or finds
    // nothing, createdAfterAll will then look once more.
    unknown_ = true;
    auto found = find_();
    // A failed show leaves the outcome unknown; a record gone since may be created afresh.
    if (!found || found->kind == FoundRecord::Missing) return Next::Repeat;
    if (found->kind == FoundRecord::Matches) return Next::Created;
    conflict_ = support::wrap(fmt::format("{} already exists and differs from what was sent: {}", what_, found->difference), err);
    return Next::Conflict;
}

bool CreateFollowUp::createdAfterAll() {
    if (!unknown_ || conflict_) return false;
    auto found = find_();
    // Only a failed show leaves the matter open; a missing or differing record is an answer.
    undecided_ = !found;
    return found && found->kind == FoundRecord::Matches;
}

}  // namespace orvane::apply

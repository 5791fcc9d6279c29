/*
 * Exercises the handling of failed creates at three levels: the classification of single errors,
 * the follow-up and find functions called directly, and the retry loop of RecreateStrategy against
 * a scripted platform. LostAnswer is that platform: a list says how each attempt ends, optional
 * records say what a show returns, and two counts tell whether the strategy repeated the create or
 * looked the record up. Rows that expect a match show a record built by the same functions that
 * build the one sent.
 */
#include "internal/core/apply/create_check.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "internal/core/apply/create_records.hpp"
#include "internal/core/apply/fake_platform_test_util.hpp"
#include "internal/core/apply/strategy_recreate.hpp"
#include "internal/core/domain/errors.hpp"

namespace orvane::apply {
namespace {

using namespace testing;
using support::Error;

TEST(CreateCheck, WhatAFailedCreateSaysOfItsRecord) {
    // The wrapped 409 makes sure the status is still found beneath added context, since the
    // strategy's errors carry a prefix such as "failed to create instance".
    struct Case {
        Error err;
        CreateFailure want;
    } cases[] = {
        {Error::make("connection reset by peer"), CreateFailure::Unknown},
        {answered(502), CreateFailure::Unknown},
        {answered(500), CreateFailure::Unknown},
        {answered(400), CreateFailure::Refused},
        {answered(404), CreateFailure::Refused},
        {answered(409), CreateFailure::AlreadyExists},
        {support::wrap("failed to create instance", answered(409)), CreateFailure::AlreadyExists},
    };
    for (const auto& c : cases) EXPECT_EQ(classifyCreateFailure(c.err), c.want) << c.err.text();
    // The mark of an earlier unknown send must also survive wrapping. An error without an answer
    // has no such mark and gives false.
    EXPECT_TRUE(followsUnknownSend(support::wrap("step", answered(409, true))));
    EXPECT_FALSE(followsUnknownSend(answered(409)));
    EXPECT_FALSE(followsUnknownSend(Error::make("plain")));
}

// The platform of one create action: attempt n (from 1) answers outcomes[n-1] (success past the
// end), and the record shown afterwards is `shown` (none: not found).
struct LostAnswer : Doubles {
    config::OrvaneConfig cfg = k8sConfig();
    // An empty entry within the list means success too, just like an attempt past its end.
    std::vector<std::optional<Error>> outcomes;
    std::optional<domain::AppInstance> shownInstance;
    std::optional<domain::App> shownApp;
    std::atomic<int> shows{0};

    // The callbacks capture this, so the object has to stay where it was built: a copy would share
    // callbacks that still read the first object's fields.
    LostAnswer() {
        platform->outcome = [this](const PlatformCall& c) -> support::Status {
            // Attempts count from 1 and the list from 0: with {lost, exists}, attempt 2 reads
            // index 1 and attempt 3 succeeds.
            if (c.nth > static_cast<int>(outcomes.size()) || !outcomes[c.nth - 1]) return {};
            return support::fail(*outcomes[c.nth - 1]);
        };
        platform->showInstance = [this](const std::string&, const domain::AppInstanceKey& key) -> Result<domain::AppInstance> {
            ++shows;
            if (!shownInstance) return support::fail(Error(domain::ErrInstanceNotFound()));
            // The lookup has to use the key of the record that was sent; without this check, a
            // show of some other key would pass as a match.
            EXPECT_EQ(key, shownInstance->Key);
            return *shownInstance;
        };
        platform->showApp = [this](const std::string&, const domain::AppKey& key) -> Result<domain::App> {
            ++shows;
            if (!shownApp) return support::fail(Error(domain::ErrAppNotFound()));
            EXPECT_EQ(key, shownApp->Key);
            return *shownApp;
        };
    }

    // maxRetries counts the repeats after the first attempt, so 2 allows three creates.
    ActionResult createInstance(std::int64_t maxRetries = 5) {
        // The same double is passed twice because it serves as both the application and the
        // instance repository.
        RecreateStrategy s(platform, platform, fastConfig(maxRetries), log);
        return s.executeInstanceActionWithRetry(Context::Background(), instanceAction(ActionCreate, site(1)), "create", cfg);
    }
    ActionResult createApp(std::int64_t maxRetries = 5) {
        RecreateStrategy s(platform, platform, fastConfig(maxRetries), log);
        return s.executeAppActionWithRetry(Context::Background(), planOf(ActionCreate, {})->AppAction, cfg, "manifest");
    }
    // Built from the same action and configuration as createInstance uses, so a show that returns
    // it counts as a match.
    domain::AppInstance sentInstance() const { return instanceToCreate(instanceAction(ActionCreate, site(1)), cfg); }
    // The manifest text must be the one createApp passes, or the comparison would report a
    // difference.
    domain::App sentApp() const { return appToCreate(planOf(ActionCreate, {})->AppAction, cfg, "manifest"); }
    // Shows are not among these calls; they are counted in `shows`.
    int creates() const { return static_cast<int>(platform->calls().size()); }
};

TEST(CreateCheck, AnInstanceWhoseAnswerWasLostIsFoundNotRepeatedBlind) {
    const Error lost = answered(502), exists = answered(409), noCapacity = answered(400);
    // The temporary fixture only supplies the configuration. Each row builds its own fixture with
    // the same configuration, so this record fits them all.
    domain::AppInstance sent = LostAnswer().sentInstance();
    domain::AppInstance otherFlavor = sent;
    otherFlavor.Flavor.Name = "large";
    // clang-format off
    struct Case {
        const char* name;
        std::vector<std::optional<Error>> outcomes;
        std::optional<domain::AppInstance> shown;
        std::int64_t maxRetries;
        // Traced for "lost, then a failed show, then found": the reset marks the outcome unknown,
        // the first 409 leads to a show that fails and so to a repeat, and the second 409 leads to
        // a show that matches. That makes 3 creates and 2 shows. When every answer is lost, the
        // single show comes after the last attempt.
        int creates, shows;
        const char* error;  // a part of it; empty: success
    } cases[] = {
        {"lost, then 409: found as sent", {lost, exists}, sent, 5, 2, 1, ""},
        {"409 after the transport's own repeat: found as sent", {answered(409, true)}, sent, 5, 1, 1, ""},
        {"lost, then a failed show, then found", {Error::make("reset"), exists, exists}, sent, 5, 3, 2, ""},
        {"409 with no lost answer before: someone else's", {exists}, sent, 5, 1, 0,
         "the instance on operator-a:site-1 (EU) already exists and was not created by this run: failed to create instance: answered 409"},
        {"lost, then 409, but the record differs", {lost, exists}, otherFlavor, 5, 2, 1,
         "already exists and differs from what was sent: flavor is \"large\" on the platform, \"small\" was sent"},
        {"every answer lost, the record there", {lost, lost, lost}, sent, 2, 3, 1, ""},
        {"every answer lost, nothing there", {lost, lost, lost}, std::nullopt, 2, 3, 1, "failed after 3 attempts: failed to create instance: answered 502"},
        {"refused: repeated, no show", {noCapacity, noCapacity}, std::nullopt, 1, 2, 0, "failed after 2 attempts: failed to create instance: answered 400"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LostAnswer f;
        f.outcomes = c.outcomes;
        f.shownInstance = c.shown;
        // The row is picked by its name, so renaming it would drop the failing show; the first 409
        // would then already find the record, after 2 creates and 1 show.
        if (std::string(c.name).find("failed show") != std::string::npos) {
            // The first show fails as a transport error would; later ones find the record.
            f.platform->showInstance = [&f, first = true](const std::string&, const domain::AppInstanceKey&) mutable
                -> Result<domain::AppInstance> {
                ++f.shows;
                // The exchange returns the old value and stores false, so just the first call
                // fails. The lambda has to be mutable to keep that flag between calls.
                if (std::exchange(first, false)) return support::fail("connection refused");
                return *f.shownInstance;
            };
        }
        ActionResult r = f.createInstance(c.maxRetries);
        EXPECT_EQ(f.creates(), c.creates);
        EXPECT_EQ(f.shows.load(), c.shows);
        // A create that was found counts as a plain success, with the usual details text; only the
        // log tells that an answer was lost.
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(r.Success) << (r.Error ? r.Error->text() : "");
            EXPECT_EQ(r.Details, "Successfully created instance " + kInstanceName);
            EXPECT_EQ(f.log->with("answer was lost").size(), 1u);
        } else {
            EXPECT_FALSE(r.Success);
            ASSERT_TRUE(r.Error);
            EXPECT_NE(r.Error->text().find(c.error), std::string::npos) << r.Error->text();
            EXPECT_TRUE(f.log->with("answer was lost").empty());
            // In the failing rows the end came from a refusal, a conflict or a show that answered,
            // so no outcome is left open.
            EXPECT_FALSE(r.OutcomeUnknown) << "the check told";
        }
    }
}

TEST(CreateCheck, TheAppWhoseAnswerWasLostIsFoundAndAConflictFailsAtOnce) {
    {
        LostAnswer f;
        // The first error has no answer at all, which makes the outcome unknown; the 409 after it
        // is therefore checked and the application found.
        f.outcomes = {Error::make("connection reset by peer"), answered(409)};
        f.shownApp = f.sentApp();
        ActionResult r = f.createApp();
        EXPECT_TRUE(r.Success) << (r.Error ? r.Error->text() : "");
        EXPECT_EQ(f.creates(), 2);
        EXPECT_EQ(f.log->with("[RecreateStrategy] Application acme/web version 1.0 exists as this run sent it after an "
                              "answer was lost: created by this run")
                      .size(),
                  1u);
    }
    {
        LostAnswer f;
        f.outcomes = {answered(503), answered(409)};
        f.shownApp = f.sentApp();
        // The manifest is the only difference, and it is reported without either text because it
        // may be long.
        f.shownApp->DeploymentManifest = "another";
        ActionResult r = f.createApp();
        ASSERT_TRUE(r.Error);
        // Three layers, outermost first: the record's name with the verdict, the field that
        // differs, and the error of the last attempt.
        EXPECT_EQ(r.Error->text(), "the application acme/web version 1.0 (EU) already exists and differs from what was "
                                   "sent: manifest differs from what was sent: failed to create application: answered 409");
        // Five repeats would be allowed, so stopping at 2 creates shows that the conflict ended
        // the loop.
        EXPECT_EQ(f.creates(), 2);
        EXPECT_TRUE(f.log->with("Retrying app update (attempt 2/5)").empty()) << "a 409 is not repeated";
    }
}

// Putting back a record whose deletion's outcome is unknown: an "already exists" with no lost
// answer before it is then checked too, and the record found as sent counts as back.
TEST(CreateCheck, ARecordThatMayStillExistIsCheckedNotTakenForAConflict) {
    for (bool mayExist : {false, true}) {
        SCOPED_TRACE(mayExist ? "may exist" : "deleted for sure");
        int shows = 0;
        // The lookup reports a match in both rounds, so only mayExist can change the outcome.
        // Without it the lookup must not even be called, hence 0 shows.
        CreateFollowUp f("instance web on op:site-1", [&] {
            ++shows;
            return support::Result<FoundRecord>(FoundRecord{FoundRecord::Matches, {}});
        });
        if (mayExist) f.mayExist();
        EXPECT_EQ(f.afterFailure(answered(409)), mayExist ? CreateFollowUp::Next::Created : CreateFollowUp::Next::Conflict);
        EXPECT_EQ(shows, mayExist ? 1 : 0);
    }
}

// The check the rollback can make for a create cut short: rules compare as a set, and a show
// that fails is no answer.
TEST(CreateCheck, FindsTheRecordAsSent) {
    LostAnswer f;
    domain::App sent = f.sentApp();
    sent.RequiredOutboundConnections = {{443, 443, "tcp", "0.0.0.0/0"}, {53, 53, "udp", "10.0.0.0/8"}};
    f.shownApp = sent;
    // Same two rules, other order: this must still match.
    std::reverse(f.shownApp->RequiredOutboundConnections.begin(), f.shownApp->RequiredOutboundConnections.end());
    auto found = findCreatedApp(Context::Background(), *f.platform, "EU", sent);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->kind, FoundRecord::Matches);
    // One rule shown against two sent now differs, and the text names the field without listing
    // the rules.
    f.shownApp->RequiredOutboundConnections.pop_back();
    found = findCreatedApp(Context::Background(), *f.platform, "EU", sent);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->kind, FoundRecord::Differs);
    EXPECT_EQ(found->difference, "outbound connections differs from what was sent");

    // With no record to show, the platform answers "not found", which must come back as a result
    // of kind Missing and not as an error.
    f.shownInstance.reset();
    auto missing = findCreatedInstance(Context::Background(), *f.platform, "EU", f.sentInstance());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, FoundRecord::Missing);
    f.platform->showInstance = [](const std::string&, const domain::AppInstanceKey&) -> Result<domain::AppInstance> {
        return support::fail("connection refused");
    };
    // Any other failure of the show must surface as an error, so that it is not mistaken for a
    // missing record.
    EXPECT_FALSE(findCreatedInstance(Context::Background(), *f.platform, "EU", f.sentInstance()));
}

}  // namespace
}  // namespace orvane::apply

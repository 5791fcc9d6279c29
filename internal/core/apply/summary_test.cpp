/*
 * Pins down the exact text of a plan's summary, along with plan validation and the conversion of
 * network rules. The summary tests start from one demo plan, change some of its fields and compare
 * the output in full, so any change of wording or spacing shows up here. Since the creation time
 * is printed in local time, each summary test holds a ScopedZone while the text is made.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <optional>

#include "internal/core/apply/types.hpp"

namespace orvane::apply {
namespace {

using namespace std::chrono;

// Sets TZ while it lives.
class ScopedZone {
public:
    // The old value is copied into a string before setenv runs, because setenv may invalidate the
    // pointer that getenv returned. TZ belongs to the whole process, so two of these must not
    // overlap on different threads.
    explicit ScopedZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // A TZ that was unset before is removed again rather than left empty, as the C library treats
    // the two differently. The closing tzset makes it reread the restored value.
    ~ScopedZone() {
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty means TZ was not set, which differs from being set to an empty string.
    std::optional<std::string> saved_;
};

// Must equal the rule line that GenerateSummary prints above and below the actions.
const std::string kRule(50, '-');

TimePoint utc(int y, unsigned m, unsigned d, int h, int min, int s) {
    return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min} + seconds{s};
}

// Every instance gets the same name, so in the expected text only the cloudlet tells two of them
// apart.
InstanceAction instance(std::string cloudlet, std::string_view type, std::string reason, std::vector<std::string> changes) {
    InstanceAction a;
    a.Type = std::string(type);
    a.Target = {"EU", "op", cloudlet, "small"};
    a.InstanceName = "demo-1.0-instance";
    a.Reason = std::move(reason);
    a.Changes = std::move(changes);
    return a;
}

// Creates one app and one instance. DryRun keeps its default, which the tests expect to print as
// false.
DeploymentPlan newDemoPlan() {
    DeploymentPlan p;
    p.ConfigName = "demo";
    p.CreatedAt = utc(2025, 3, 1, 10, 0, 0);
    auto desired = std::make_shared<AppState>();
    desired->Name = "demo";
    p.AppAction.Desired = desired;
    p.AppAction.Type = std::string(ActionCreate);
    p.AppAction.Reason = "Application does not exist";
    p.AppAction.Changes = {"Create new application"};
    p.InstanceActions = {instance("site-a", ActionCreate, "Instance does not exist", {"Create new instance"})};
    // Set by hand because GenerateSummary prints the stored total and does not count the actions.
    p.TotalActions = 2;
    p.EstimatedDuration = minutes(3);
    return p;
}

TEST(Summary, NewAppAndInstance) {
    ScopedZone zone("UTC");
    EXPECT_EQ(newDemoPlan().GenerateSummary(),
              "Plan for 'demo' (created: 2025-03-01T10:00:00Z, dry-run: false)\n" + kRule + "\n" +
                  "Application 'demo': CREATE - Application does not exist\n"
                  "  - Create new application\n"
                  "Instance 'demo-1.0-instance' on 'site-a': CREATE - Instance does not exist\n"
                  "  - Create new instance\n" +
                  kRule + "\nTotal actions: 2, Estimated duration: 3m0s\n");
}

// An app with nothing to do loses its line, while an instance with nothing to do keeps one marked
// NONE.
TEST(Summary, AppUnchangedUpdateEntriesAndDryRun) {
    ScopedZone zone("UTC");
    DeploymentPlan p = newDemoPlan();
    p.DryRun = true;
    p.AppAction.Type = std::string(ActionNone);
    p.AppAction.Reason = "No action needed";
    p.AppAction.Changes = {};
    p.InstanceActions = {instance("site-a", ActionNone, "No action needed", {}),
                         instance("site-b", ActionUpdate, "Instance configuration has changed",
                                  {"Flavor changed: small -> large"})};
    p.TotalActions = 1;
    p.EstimatedDuration = seconds(90);
    EXPECT_EQ(p.GenerateSummary(),
              "Plan for 'demo' (created: 2025-03-01T10:00:00Z, dry-run: true)\n" + kRule + "\n" +
                  "Instance 'demo-1.0-instance' on 'site-a': NONE - No action needed\n"
                  "Instance 'demo-1.0-instance' on 'site-b': UPDATE - Instance configuration has changed\n"
                  "  - Flavor changed: small -> large\n" +
                  kRule + "\nTotal actions: 1, Estimated duration: 1m30s\n");

    p.AppAction.Type = std::string(ActionUpdate);
    p.AppAction.Reason = "Application configuration has changed";
    // The second change holds a line break inside and one at its end. The summary adds its own
    // after each change, which gives the blank line in the expected text.
    p.AppAction.Changes = {"App type changed: DOCKER -> KUBERNETES",
                           "Outbound connections changed:\n  - Added outbound connection: tcp 443-443 to 0.0.0.0/0\n"};
    // TotalActions and the duration stay as set above, so the text still reports 1 and 1m30s.
    p.InstanceActions.clear();
    EXPECT_EQ(p.GenerateSummary(),
              "Plan for 'demo' (created: 2025-03-01T10:00:00Z, dry-run: true)\n" + kRule + "\n" +
                  "Application 'demo': UPDATE - Application configuration has changed\n"
                  "  - App type changed: DOCKER -> KUBERNETES\n"
                  "  - Outbound connections changed:\n"
                  "  - Added outbound connection: tcp 443-443 to 0.0.0.0/0\n"
                  "\n" +
                  kRule + "\nTotal actions: 1, Estimated duration: 1m30s\n");
}

// Covers zones that move the date, half-hour offsets and summer time: 23:30:05 UTC on 15 January
// is 00:30:05 on the 16th in Paris. Fractions of a second are dropped towards the past. Half a
// second before 1970 must give 23:59:59, where cutting towards zero would give midnight.
TEST(Summary, CreationTimeInTheLocalZone) {
    const struct {
        const char* tz;
        TimePoint at;
        const char* want;
    } cases[] = {
        {"UTC", utc(2025, 3, 1, 10, 0, 0), "2025-03-01T10:00:00Z"},
        {"Europe/Paris", utc(2025, 1, 15, 23, 30, 5), "2025-01-16T00:30:05+01:00"},
        {"Europe/Paris", utc(2025, 7, 1, 12, 0, 0), "2025-07-01T14:00:00+02:00"},
        {"America/New_York", utc(2025, 1, 1, 3, 4, 5), "2024-12-31T22:04:05-05:00"},
        {"Asia/Kolkata", utc(2025, 1, 1, 0, 0, 0), "2025-01-01T05:30:00+05:30"},
        {"America/St_Johns", utc(2025, 1, 1, 0, 0, 0), "2024-12-31T20:30:00-03:30"},
        {"Europe/London", utc(2025, 1, 1, 0, 0, 0), "2025-01-01T00:00:00Z"},  // a zone at offset zero
        {"UTC", utc(2025, 3, 1, 10, 0, 0) + milliseconds(999), "2025-03-01T10:00:00Z"},
        {"UTC", utc(1969, 12, 31, 23, 59, 59) + milliseconds(500), "1969-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        ScopedZone zone(c.tz);
        DeploymentPlan p = newDemoPlan();
        p.CreatedAt = c.at;
        // Only the header line carries the time, so the rest of the summary is cut off.
        const std::string first = p.GenerateSummary().substr(0, p.GenerateSummary().find('\n'));
        EXPECT_EQ(first, std::string("Plan for 'demo' (created: ") + c.want + ", dry-run: false)") << c.tz;
    }
}

// An empty plan fails validation. A changed app alone is enough to pass, and so is an instance
// entry of type NONE, since emptiness looks at whether instance entries exist and not at what they
// do.
TEST(Plan, EmptinessAndValidation) {
    DeploymentPlan p;
    p.AppAction.Type = std::string(ActionNone);
    EXPECT_TRUE(p.IsEmpty());
    ASSERT_FALSE(p.Validate());
    EXPECT_EQ(p.Validate().error().text(), "deployment plan is empty");

    p.AppAction.Type = std::string(ActionUpdate);
    EXPECT_TRUE(p.Validate());
    p.AppAction.Type = std::string(ActionNone);
    p.InstanceActions = {instance("site-a", ActionNone, "No action needed", {})};
    EXPECT_FALSE(p.IsEmpty());
    EXPECT_TRUE(p.Validate());
}

// A null network section gives no rules. Otherwise the order of the file and the case of the
// protocol are kept.
TEST(ConvertNetworkRules, FieldsInFileOrder) {
    EXPECT_TRUE(convertNetworkRules(nullptr).empty());
    config::NetworkConfig net;
    net.OutboundConnections = {{"tcp", 8000, 8080, "10.0.0.0/8"}, {"UDP", 53, 53, "0.0.0.0/0"}};
    // The rule takes its ports the other way round from the config: 8000, 8080 there becomes 8080,
    // 8000 here.
    EXPECT_EQ(convertNetworkRules(&net),
              (std::vector<domain::SecurityRule>{{8080, 8000, "tcp", "10.0.0.0/8"}, {53, 53, "UDP", "0.0.0.0/0"}}));
}

}  // namespace
}  // namespace orvane::apply

/*
 * Checks the app instance service built by NewAppInstanceService against a fake repository that
 * records calls and answers from preset values. The case tables go through run(), which turns an
 * Op into one service call and reduces the outcome to an optional error, so refusals, pass-through
 * and failure mapping share one pattern. Afterwards the tests read the fake's call list: empty
 * means the service refused before it reached the repository, one entry means the call went
 * through once. Each Fixture owns a new fake, so calls recorded in one case cannot show up in the
 * next.
 */
#include "internal/core/services/instance_service.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "internal/core/domain/errors.hpp"

namespace orvane::services {
namespace {

using domain::AppInstance;
using domain::AppInstanceKey;
using domain::DomainError;
using domain::ErrorCode;
using support::Context;
using support::Error;

// One recorded repository call. inst keeps the address that was passed, not a copy, so that a test
// can check identity; it is valid only while the caller's instance lives and stays null for
// operations that take just a key.
struct Call {
    std::string op;
    std::string region;
    AppInstanceKey key;
    const AppInstance* inst = nullptr;
};

// Each operation records its call before it decides on the outcome, so a call that is made to fail
// is still counted.
class FakeInstanceRepo final : public ports::AppInstanceRepository {
public:
    std::vector<Call> calls;
    // When set, every operation fails with this error; when empty, the reads return shown or
    // listed and the others succeed.
    std::optional<Error> failure;
    AppInstance shown;
    std::vector<AppInstance> listed;

    support::Status CreateAppInstance(const Context&, const std::string& region, const AppInstance* inst) override {
        // A null instance is recorded with an empty key instead of being dereferenced, so a
        // service that let one through would fail a check on calls and not crash the test.
        calls.push_back({"CreateAppInstance", region, inst ? inst->Key : AppInstanceKey{}, inst});
        return result();
    }
    support::Status DeleteAppInstance(const Context&, const std::string& region, AppInstanceKey key) override {
        calls.push_back({"DeleteAppInstance", region, key, nullptr});
        return result();
    }
    support::Status RefreshAppInstance(const Context&, const std::string& region, AppInstanceKey key) override {
        calls.push_back({"RefreshAppInstance", region, key, nullptr});
        return result();
    }
    support::Result<AppInstance> ShowAppInstance(const Context&, const std::string& region,
                                                 AppInstanceKey key) override {
        calls.push_back({"ShowAppInstance", region, key, nullptr});
        if (failure) return support::fail(*failure);
        return shown;
    }
    support::Result<std::vector<AppInstance>> ShowAppInstances(const Context&, const std::string& region,
                                                               AppInstanceKey key) override {
        calls.push_back({"ShowAppInstances", region, key, nullptr});
        if (failure) return support::fail(*failure);
        return listed;
    }
    support::Status UpdateAppInstance(const Context&, const std::string& region, const AppInstance* inst) override {
        // The key stays empty here, unlike in CreateAppInstance; a test that needs it has to go
        // through inst.
        calls.push_back({"UpdateAppInstance", region, {}, inst});
        return result();
    }

private:
    support::Status result() {
        if (failure) return support::fail(*failure);
        return {};
    }
};

// Passes every check that Create makes, so a test can break one field at a time. Its organization
// and name also appear in the texts that MapsRepositoryFailures expects, so changing them here
// means changing them there.
AppInstance validInstance() {
    AppInstance i;
    i.Key = {"acme", "web-1", {"op", "edge-1"}};
    i.AppKey = {"acme", "shop", "1.0"};
    i.Flavor.Name = "small";
    return i;
}

// The operations that the case tables can drive. Refresh and Update are left out because the
// service refuses them outright, which UnusedOperationsAreRefused checks by direct calls.
enum class Op {
    Create,
    Show,
    List,
    Delete
};

// These strings are compared both with the op that the fake records and with
// DomainError::Operation, so they must match the method names exactly. Note that List stands for
// ShowAppInstances.
const char* opName(Op op) {
    switch (op) {
        case Op::Create: return "CreateAppInstance";
        case Op::Show: return "ShowAppInstance";
        case Op::List: return "ShowAppInstances";
        case Op::Delete: return "DeleteAppInstance";
    }
    return "";
}

// Makes the call that op names and returns its error, or nullopt on success. A null inst reaches
// Create as null, while the other operations then get an empty key.
std::optional<Error> run(ports::AppInstanceService& svc, Op op, const std::string& region, const AppInstance* inst) {
    auto ctx = Context::Background();
    AppInstanceKey key = inst ? inst->Key : AppInstanceKey{};
    switch (op) {
        case Op::Create: {
            auto r = svc.CreateAppInstance(ctx, region, inst);
            return r ? std::nullopt : std::optional(r.error());
        }
        case Op::Show: {
            auto r = svc.ShowAppInstance(ctx, region, key);
            // The value of a successful read is dropped here; ReturnsRepositoryResults is the test
            // that compares it.
            return r ? std::nullopt : std::optional(r.error());
        }
        case Op::List: {
            auto r = svc.ShowAppInstances(ctx, region, key);
            return r ? std::nullopt : std::optional(r.error());
        }
        case Op::Delete: {
            auto r = svc.DeleteAppInstance(ctx, region, key);
            return r ? std::nullopt : std::optional(r.error());
        }
    }
    return std::nullopt;
}

// A service wired to a fake that the test can still reach. The member order matters: repo has to
// be initialized before svc, whose initializer uses it.
struct Fixture {
    std::shared_ptr<FakeInstanceRepo> repo = std::make_shared<FakeInstanceRepo>();
    std::shared_ptr<ports::AppInstanceService> svc = NewAppInstanceService(repo);
};

// Applies one change to a valid instance, so that a case differs from a passing one only by what
// its lambda sets.
AppInstance with(std::function<void(AppInstance&)> change) {
    AppInstance i = validInstance();
    change(i);
    return i;
}

// Cases with two faults at once pin the order of the checks: the instance before the region, the
// key before the flavor and the key before the region. The order of flavor and region is not
// pinned.
TEST(AppInstanceService, ChecksRefuseWithoutCallingRepository) {
    struct Case {
        const char* label;
        Op op;
        // nullopt makes the loop pass a null pointer.
        std::optional<AppInstance> inst;
        std::string region;
        const char* want;
    };
    // Blank means more than empty: spaces, a tab, a newline and the no-break space U+00A0, written
    // as its UTF-8 bytes C2 A0, count as missing too.
    const Case cases[] = {
        {"absent instance before region", Op::Create, std::nullopt, "", "app instance cannot be nil"},
        {"blank organization", Op::Create, with([](AppInstance& i) { i.Key.Organization = "\xC2\xA0"; }), "EU",
         "invalid app instance key: organization is required"},
        {"blank name", Op::Create, with([](AppInstance& i) { i.Key.Name = "   "; }), "EU",
         "invalid app instance key: name is required"},
        {"blank cloudlet organization", Op::Create, with([](AppInstance& i) { i.Key.CloudletKey.Organization = ""; }),
         "EU", "invalid app instance key: cloudlet organization is required"},
        {"blank cloudlet name", Op::Create, with([](AppInstance& i) { i.Key.CloudletKey.Name = "\t"; }), "EU",
         "invalid app instance key: cloudlet name is required"},
        {"key before flavor", Op::Create,
         with([](AppInstance& i) {
             // This empties both parts of the cloudlet key, so the expected text also shows that
             // its organization is checked before its name.
             i.Key.CloudletKey = {};
             i.Flavor.Name = "";
         }),
         "EU", "invalid app instance key: cloudlet organization is required"},
        {"blank flavor", Op::Create, with([](AppInstance& i) { i.Flavor.Name = " \n"; }), "EU",
         "flavor name is required"},
        {"create without region", Op::Create, validInstance(), "", "region is required"},
        {"show key before region", Op::Show, with([](AppInstance& i) { i.Key.Name = ""; }), "",
         "invalid app instance key: name is required"},
        {"show without region", Op::Show, validInstance(), "", "region is required"},
        {"delete blank cloudlet name", Op::Delete, with([](AppInstance& i) { i.Key.CloudletKey.Name = " "; }), "EU",
         "invalid app instance key: cloudlet name is required"},
        {"delete without region", Op::Delete, validInstance(), "", "region is required"},
        {"list without region", Op::List, validInstance(), "", "region is required"},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto err = run(*f.svc, c.op, c.region, c.inst ? &*c.inst : nullptr);
        // Stops the test here because the lines below dereference err.
        ASSERT_TRUE(err.has_value()) << c.label;
        EXPECT_EQ(err->text(), c.want) << c.label;
        auto d = err->find<DomainError>();
        ASSERT_NE(d, nullptr) << c.label;
        EXPECT_EQ(d->Code, ErrorCode::VALIDATION_FAILED) << c.label;
        EXPECT_TRUE(f.repo->calls.empty()) << c.label;
    }
    // Runs after key errors have been produced above: details written into an object shared
    // between calls would show up here.
    EXPECT_EQ(domain::ErrInvalidInstanceKey()->Details, "");
}

// Input that passes the checks must arrive exactly as given. Blanks around text are not trimmed,
// and a region of one blank is accepted although a blank name is not, since only an empty region
// is refused.
TEST(AppInstanceService, PassesArgumentsUnchanged) {
    struct Case {
        const char* label;
        Op op;
        AppInstance inst;
        std::string region;
    };
    // A list takes its key as a filter, so an empty key is fine there, while Show and Delete
    // refuse one.
    const Case cases[] = {
        {"empty app key is not checked", Op::Create, with([](AppInstance& i) {
             i.AppKey = {};
             i.State = "";
             i.PowerState = "";
         }),
         "EU"},
        {"blanks around text kept", Op::Show, with([](AppInstance& i) { i.Key = {" acme ", "web ", {"\top", "e "}}; }),
         "EU"},
        {"region of one blank", Op::Delete, validInstance(), " "},
        {"empty list filter", Op::List, AppInstance{}, "EU"},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto err = run(*f.svc, c.op, c.region, &c.inst);
        EXPECT_FALSE(err.has_value()) << c.label << ": " << (err ? err->text() : "");
        ASSERT_EQ(f.repo->calls.size(), 1u) << c.label;
        EXPECT_EQ(f.repo->calls[0].op, opName(c.op)) << c.label;
        EXPECT_EQ(f.repo->calls[0].region, c.region) << c.label;
        EXPECT_EQ(f.repo->calls[0].key, c.inst.Key) << c.label;
        if (c.op == Op::Create) {
            // Comparing addresses proves that the caller's own instance was handed on, not a copy
            // with equal fields.
            EXPECT_EQ(f.repo->calls[0].inst, &c.inst) << c.label;
        }
    }
}

TEST(AppInstanceService, ReturnsRepositoryResults) {
    Fixture f;
    f.repo->shown = validInstance();
    f.repo->shown.State = "Ready";
    // The empty instance would fail the checks on input; it must still come back, because results
    // are neither validated nor filtered.
    f.repo->listed = {validInstance(), AppInstance{}};
    auto shown = f.svc->ShowAppInstance(Context::Background(), "EU", validInstance().Key);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(*shown, f.repo->shown);
    auto listed = f.svc->ShowAppInstances(Context::Background(), "EU", {});
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(*listed, f.repo->listed);
}

// Not found means something different for each operation: a conflict for Create, a missing
// instance for Show and Delete, and an internal error for List. The other failures tried here
// become internal errors, even a RESOURCE_CONFLICT that the repository itself reports.
TEST(AppInstanceService, MapsRepositoryFailures) {
    Error plain = Error::make("timeout");
    // The domain error sits beneath a "client" layer, so the service has to search the chain for
    // the code; looking at the outermost error alone would miss it.
    Error notFound = support::wrap("client", domain::NewDomainError(ErrorCode::RESOURCE_NOT_FOUND, "not found"));
    Error conflict = domain::NewDomainError(ErrorCode::RESOURCE_CONFLICT, "busy");
    // Spells out the key of validInstance() and the region "EU" that the loop below passes.
    const std::string res = "resource app-instance acme/web-1 in region EU: ";
    struct Case {
        Op op;
        Error failure;
        ErrorCode code;
        std::string want;
    };
    const Case cases[] = {
        {Op::Create, plain, ErrorCode::INTERNAL_ERROR,
         "operation CreateAppInstance failed: " + res + "failed to create app instance: timeout"},
        {Op::Create, notFound, ErrorCode::RESOURCE_CONFLICT,
         "operation CreateAppInstance failed: " + res +
             "app instance may already exist or have conflicting configuration"},
        {Op::Create, conflict, ErrorCode::INTERNAL_ERROR,
         "operation CreateAppInstance failed: " + res + "failed to create app instance: busy"},
        {Op::Show, notFound, ErrorCode::RESOURCE_NOT_FOUND,
         "operation ShowAppInstance failed: " + res + "app instance does not exist"},
        {Op::Show, plain, ErrorCode::INTERNAL_ERROR,
         "operation ShowAppInstance failed: " + res + "failed to retrieve app instance: timeout"},
        {Op::Delete, notFound, ErrorCode::RESOURCE_NOT_FOUND,
         "operation DeleteAppInstance failed: " + res + "app instance does not exist"},
        {Op::Delete, plain, ErrorCode::INTERNAL_ERROR,
         "operation DeleteAppInstance failed: " + res + "failed to delete app instance: timeout"},
        {Op::List, notFound, ErrorCode::INTERNAL_ERROR,
         "operation ShowAppInstances failed: " + res + "failed to list app instances: client: not found"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.repo->failure = c.failure;
        AppInstance i = validInstance();
        auto err = run(*f.svc, c.op, "EU", &i);
        ASSERT_TRUE(err.has_value()) << c.want;
        EXPECT_EQ(err->text(), c.want);
        // Casts the error's own node instead of searching with find, so a DomainError that is
        // merely wrapped inside another error does not satisfy the test.
        auto d = dynamic_cast<const DomainError*>(&err->node());
        ASSERT_NE(d, nullptr) << c.want;
        EXPECT_EQ(d->Code, c.code) << c.want;
        EXPECT_EQ(d->Operation, opName(c.op));
        EXPECT_EQ(d->Retryable, c.code == ErrorCode::INTERNAL_ERROR) << c.want;
        // Internal errors carry the repository's text, for example "client: not found" for List;
        // for the other codes Details stays empty.
        EXPECT_EQ(d->Details, c.code == ErrorCode::INTERNAL_ERROR ? c.failure.text() : "") << c.want;
        // The original error survives only as text, not as a linked cause.
        EXPECT_FALSE(d->Cause.has_value()) << c.want;
        ASSERT_NE(d->Resource, nullptr);
        EXPECT_EQ(d->Resource->Type, "app-instance");
        EXPECT_EQ(d->Resource->Version, "");
        // Retryable is advice to the caller: the service itself must not try a second time.
        EXPECT_EQ(f.repo->calls.size(), 1u) << c.want;
    }
}

// Both calls get valid arguments, so the refusal can only come from the operation itself, and the
// repository must not see them.
TEST(AppInstanceService, UnusedOperationsAreRefused) {
    Fixture f;
    AppInstance i = validInstance();
    auto r = f.svc->RefreshAppInstance(Context::Background(), "EU", i.Key);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "RefreshAppInstance is not supported");
    auto u = f.svc->UpdateAppInstance(Context::Background(), "EU", &i);
    ASSERT_FALSE(u.has_value());
    EXPECT_EQ(u.error().text(), "UpdateAppInstance is not supported");
    EXPECT_NE(u.error().find<DomainError>(), nullptr);
    EXPECT_TRUE(f.repo->calls.empty());
}

}  // namespace
}  // namespace orvane::services

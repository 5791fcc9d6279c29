/*
 * Exercises the app service through its port interface against a recording fake repository. The
 * table-driven tests push an operation through run(), which reduces the differing result types to
 * an optional error, then inspect both that error and the calls the fake logged. The tables cover
 * input refused before the repository is reached, arguments handed on unchanged, and repository
 * failures turned into domain errors. A failure has to be set on the fake before the operation
 * runs, and a fresh Fixture per table row keeps the call log from carrying over.
 */
#include "internal/core/services/app_service.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "internal/core/domain/errors.hpp"

namespace orvane::services {
namespace {

using domain::App;
using domain::AppKey;
using domain::DomainError;
using domain::ErrorCode;
using support::Context;
using support::Error;

// One logged repository call. The tests compare these fields with what they gave the service, so a
// value altered on the way shows up here.
struct Call {
    std::string op;
    std::string region;
    AppKey key;
    // Not owned: this is the caller's own pointer, kept so that a test can compare addresses. It
    // stays null for the operations that take a key.
    const App* app = nullptr;
    // Sampled while the call runs, because the context itself is not kept.
    bool ctxDone = false;
};

// Stands in for the repository. Each method logs its arguments first and then answers with the
// configured failure or a canned result, so a failing call is counted as well.
class FakeAppRepo final : public ports::AppRepository {
public:
    std::vector<Call> calls;
    // While this is set, every method fails with it; while it is empty, they all succeed.
    std::optional<Error> failure;
    App shown;
    std::vector<App> listed;

    support::Status CreateApp(const Context& ctx, const std::string& region, const App* app) override {
        // A null app is logged with an empty key instead of being dereferenced, so a service that
        // let one through would fail an expectation and not crash the test.
        calls.push_back({"CreateApp", region, app ? app->Key : AppKey{}, app, ctx.done()});
        return result();
    }
    support::Status DeleteApp(const Context& ctx, const std::string& region, AppKey key) override {
        calls.push_back({"DeleteApp", region, key, nullptr, ctx.done()});
        return result();
    }
    support::Result<App> ShowApp(const Context& ctx, const std::string& region, AppKey key) override {
        calls.push_back({"ShowApp", region, key, nullptr, ctx.done()});
        if (failure) return support::fail(*failure);
        return shown;
    }
    support::Result<std::vector<App>> ShowApps(const Context& ctx, const std::string& region, AppKey key) override {
        calls.push_back({"ShowApps", region, key, nullptr, ctx.done()});
        if (failure) return support::fail(*failure);
        return listed;
    }
    support::Status UpdateApp(const Context& ctx, const std::string& region, const App* app) override {
        // The key is left empty here; the record can still be reached through the pointer.
        calls.push_back({"UpdateApp", region, {}, app, ctx.done()});
        return result();
    }

private:
    // Shared by the methods that return no value; an empty Status means success.
    support::Status result() {
        if (failure) return support::fail(*failure);
        return {};
    }
};

// A record that passes every create check. Tests break one or two fields of a copy, so the refusal
// they see comes from those fields. The failure texts expected further down also spell out this
// key.
App validApp() {
    App a;
    a.Key = {"acme", "shop", "1.0"};
    a.Deployment = "kubernetes";
    a.ImagePath = "registry/shop:1.0";
    return a;
}

// The operations that run() can dispatch. UpdateApp is not among them, since the service refuses
// it outright and a separate test covers that.
enum class Op {
    Create,
    Show,
    List,
    Delete
};

// These strings serve both as the fake's log names and as the Operation expected in a mapped
// DomainError, so they must match the method names exactly.
const char* opName(Op op) {
    switch (op) {
        case Op::Create: return "CreateApp";
        case Op::Show: return "ShowApp";
        case Op::List: return "ShowApps";
        case Op::Delete: return "DeleteApp";
    }
    return "";
}

// Runs one operation; for the key operations the key is the app's key.
std::optional<Error> run(ports::AppService& svc, Op op, const std::string& region, const App* app,
                         const Context& ctx = Context::Background()) {
    // A null app gives an empty key, which suits the key operations. Create ignores this key and
    // passes the pointer itself on, null included.
    AppKey key = app ? app->Key : AppKey{};
    switch (op) {
        case Op::Create: {
            // The result is turned round: success becomes nullopt and a failure becomes its error.
            // A returned value is dropped, so tests that need it call the service directly.
            auto r = svc.CreateApp(ctx, region, app);
            return r ? std::nullopt : std::optional(r.error());
        }
        case Op::Show: {
            auto r = svc.ShowApp(ctx, region, key);
            return r ? std::nullopt : std::optional(r.error());
        }
        case Op::List: {
            auto r = svc.ShowApps(ctx, region, key);
            return r ? std::nullopt : std::optional(r.error());
        }
        case Op::Delete: {
            auto r = svc.DeleteApp(ctx, region, key);
            return r ? std::nullopt : std::optional(r.error());
        }
    }
    return std::nullopt;
}

// The fake is shared between the test and the service, which lets a test configure it and read its
// log afterwards. The member order matters: svc is built from repo, so repo has to be declared
// first.
struct Fixture {
    std::shared_ptr<FakeAppRepo> repo = std::make_shared<FakeAppRepo>();
    std::shared_ptr<ports::AppService> svc = NewAppService(repo);
};

// Pins the refusal texts and, through rows that break two rules at once, the order of the checks.
// For instance, a null app with an empty region must report the null app, and an empty name with
// an empty image path must report the name.
TEST(AppService, ChecksRefuseWithoutCallingRepository) {
    // Builds a row's app by applying one change to a fresh valid app, so rows do not influence
    // each other.
    auto with = [](std::function<void(App&)> change) {
        App a = validApp();
        change(a);
        return a;
    };
    struct Case {
        const char* label;
        Op op;
        std::optional<App> app;  // absent: a null record (or an empty key)
        std::string region;
        const char* want;
    };
    // Blank covers more than the empty string: the rows use tabs, line breaks and the UTF-8 bytes
    // of U+3000 and U+00A0. The region rows use an empty string, because a region of one blank is
    // accepted, as the argument test below shows.
    const Case cases[] = {
        {"absent app before region", Op::Create, std::nullopt, "", "application cannot be nil"},
        {"blank organization", Op::Create, with([](App& a) { a.Key.Organization = " \t"; }), "EU",
         "invalid application key: organization is required"},
        {"name of three blanks", Op::Create, with([](App& a) { a.Key.Name = "   "; }), "EU",
         "invalid application key: name is required"},
        {"unicode blank version", Op::Create, with([](App& a) { a.Key.Version = "\xE3\x80\x80\xC2\xA0"; }), "EU",
         "invalid application key: version is required"},
        {"organization decides first", Op::Create, with([](App& a) { a.Key = {}; }), "EU",
         "invalid application key: organization is required"},
        {"key before image path", Op::Create,
         with([](App& a) {
             a.Key.Name = "";
             a.ImagePath = "";
         }),
         "EU", "invalid application key: name is required"},
        {"blank image path", Op::Create, with([](App& a) { a.ImagePath = "\n"; }), "EU", "image path is required"},
        {"image path before deployment", Op::Create,
         with([](App& a) {
             a.ImagePath = "";
             a.Deployment = "";
         }),
         "EU", "image path is required"},
        {"blank deployment", Op::Create, with([](App& a) { a.Deployment = " "; }), "EU",
         "deployment type is required"},
        {"create without region", Op::Create, validApp(), "", "region is required"},
        {"show blank organization before region", Op::Show, with([](App& a) { a.Key.Organization = ""; }), "",
         "invalid application key: organization is required"},
        {"show blank version", Op::Show, with([](App& a) { a.Key.Version = "\t"; }), "EU",
         "invalid application key: version is required"},
        {"show without region", Op::Show, validApp(), "", "region is required"},
        {"delete blank name", Op::Delete, with([](App& a) { a.Key.Name = "\r\n"; }), "EU",
         "invalid application key: name is required"},
        {"delete without region", Op::Delete, validApp(), "", "region is required"},
        {"list without region", Op::List, validApp(), "", "region is required"},
    };
    for (const auto& c : cases) {
        Fixture f;
        // An absent app becomes a null pointer. Otherwise the pointer refers into the table, which
        // outlives the call.
        auto err = run(*f.svc, c.op, c.region, c.app ? &*c.app : nullptr);
        ASSERT_TRUE(err.has_value()) << c.label;
        EXPECT_EQ(err->text(), c.want) << c.label;
        auto d = err->find<DomainError>();
        ASSERT_NE(d, nullptr) << c.label;
        EXPECT_EQ(d->Code, ErrorCode::VALIDATION_FAILED) << c.label;
        // A refused input carries neither operation nor resource, which is why the expected texts
        // have no "operation ... failed" prefix.
        EXPECT_TRUE(d->Operation.empty() && d->Resource == nullptr) << c.label;
        EXPECT_TRUE(domain::IsValidationError(*err)) << c.label;
        // The refusal has to come before any repository call, not merely replace its result.
        EXPECT_TRUE(f.repo->calls.empty()) << c.label;
    }
    // The shared key record is never written into.
    EXPECT_EQ(domain::ErrInvalidAppKey()->Details, "");
}

// Valid apps are used so that the key and field checks pass and the region is the one thing left
// to refuse.
TEST(AppService, MissingRegionIsThePredefinedRecord) {
    Fixture f;
    App a = validApp();
    for (Op op : {Op::Create, Op::Show, Op::List, Op::Delete}) {
        auto err = run(*f.svc, op, "", &a);
        ASSERT_TRUE(err.has_value()) << opName(op);
        // Compares addresses, not texts: the error must hold the shared record itself, so a copy
        // with the same wording would fail.
        EXPECT_EQ(&err->node(), domain::ErrMissingRegion().get()) << opName(op);
    }
}

// Checking for blanks must not turn into trimming. A name such as "  shop " counts as text and has
// to reach the repository with its blanks.
TEST(AppService, PassesArgumentsUnchanged) {
    struct Case {
        const char* label;
        Op op;
        App app;
        std::string region;
    };
    App padded = validApp();
    padded.Key = {" acme", "  shop ", "1.0\t"};
    App zeroWidth = validApp();
    zeroWidth.Key.Name = "\xE2\x80\x8B";  // U+200B is not white space
    // All key fields are empty. Listing accepts this because the key is a filter there, whereas
    // show and delete would refuse it.
    App emptyFilter;
    const Case cases[] = {
        {"region of one blank", Op::Show, validApp(), " "},
        {"blanks around text kept", Op::Show, padded, "EU"},
        {"blanks around text kept on create", Op::Create, padded, "EU"},
        {"blanks around text kept on delete", Op::Delete, padded, "EU"},
        {"zero width space is text", Op::Show, zeroWidth, "EU"},
        {"empty list filter", Op::List, emptyFilter, "EU"},
        {"region not trimmed", Op::List, emptyFilter, " US "},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto ctx = Context::Background().WithCancel();
        // Cancelled before the call, so that the fake sees done() as true if it receives this
        // context. The service is still expected to make its call and leave cancellation to the
        // repository.
        ctx.cancel();
        auto err = run(*f.svc, c.op, c.region, &c.app, ctx);
        EXPECT_FALSE(err.has_value()) << c.label << ": " << (err ? err->text() : "");
        ASSERT_EQ(f.repo->calls.size(), 1u) << c.label;
        const auto& call = f.repo->calls[0];
        EXPECT_EQ(call.op, opName(c.op)) << c.label;
        EXPECT_EQ(call.region, c.region) << c.label;
        EXPECT_EQ(call.key, c.app.Key) << c.label;
        EXPECT_TRUE(call.ctxDone) << c.label << ": the caller's context is passed on";
        if (c.op == Op::Create) {
            // The same address is expected, so the service hands on the caller's record and not a
            // copy.
            EXPECT_EQ(call.app, &c.app) << c.label;
        }
    }
}

// Successful results must come back as the repository gave them. The list holds a default App,
// which would fail the create checks, so this also shows that returned records are not validated.
TEST(AppService, ReturnsRepositoryResults) {
    Fixture f;
    f.repo->shown = validApp();
    f.repo->shown.DeploymentManifest = "kind: Pod";
    f.repo->listed = {validApp(), App{}};
    auto shown = f.svc->ShowApp(Context::Background(), "EU", {"acme", "shop", "1.0"});
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(*shown, f.repo->shown);
    auto listed = f.svc->ShowApps(Context::Background(), "EU", {});
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(*listed, f.repo->listed);
}

// Pins how each operation translates a repository error. The same not-found error becomes a
// conflict on create, a not-found on show and delete, and an internal error on list.
TEST(AppService, MapsRepositoryFailures) {
    Error plain = Error::make("timeout");
    Error notFound = domain::NewDomainError(ErrorCode::RESOURCE_NOT_FOUND, "app not found");
    // A not-found error inside another error must still be recognised, so the mapping cannot look
    // at the outermost error alone.
    Error wrappedNotFound = support::wrap("show", notFound);
    Error exists = domain::NewDomainError(ErrorCode::RESOURCE_ALREADY_EXISTS, "exists");
    // The resource part shared by the expected texts. It is derived from validApp() and the region
    // "EU" used in the loop, so a change to either has to be made here too.
    const std::string res = "resource app acme/shop version 1.0 in region EU: ";
    struct Case {
        Op op;
        Error failure;
        ErrorCode code;
        std::string want;
    };
    // Create treats an already-exists error as an ordinary failure and gives INTERNAL_ERROR; the
    // conflict code comes from the not-found error.
    const Case cases[] = {
        {Op::Create, plain, ErrorCode::INTERNAL_ERROR,
         "operation CreateApp failed: " + res + "failed to create application: timeout"},
        {Op::Create, notFound, ErrorCode::RESOURCE_CONFLICT,
         "operation CreateApp failed: " + res + "app may already exist or have conflicting configuration"},
        {Op::Create, exists, ErrorCode::INTERNAL_ERROR,
         "operation CreateApp failed: " + res + "failed to create application: exists"},
        {Op::Show, Error::make("connection refused"), ErrorCode::INTERNAL_ERROR,
         "operation ShowApp failed: " + res + "failed to retrieve application: connection refused"},
        {Op::Show, notFound, ErrorCode::RESOURCE_NOT_FOUND,
         "operation ShowApp failed: " + res + "application does not exist"},
        {Op::Show, wrappedNotFound, ErrorCode::RESOURCE_NOT_FOUND,
         "operation ShowApp failed: " + res + "application does not exist"},
        {Op::Delete, notFound, ErrorCode::RESOURCE_NOT_FOUND,
         "operation DeleteApp failed: " + res + "application does not exist"},
        {Op::Delete, plain, ErrorCode::INTERNAL_ERROR,
         "operation DeleteApp failed: " + res + "failed to delete application: timeout"},
        {Op::List, notFound, ErrorCode::INTERNAL_ERROR,
         "operation ShowApps failed: " + res + "failed to list applications: app not found"},
        {Op::List, plain, ErrorCode::INTERNAL_ERROR,
         "operation ShowApps failed: " + res + "failed to list applications: timeout"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.repo->failure = c.failure;
        App a = validApp();
        auto err = run(*f.svc, c.op, "EU", &a);
        ASSERT_TRUE(err.has_value()) << c.want;
        EXPECT_EQ(err->text(), c.want);
        // The cast is applied to the error's own node, so the DomainError must be the error itself
        // and not something wrapped inside it.
        auto d = dynamic_cast<const DomainError*>(&err->node());
        ASSERT_NE(d, nullptr) << c.want;
        EXPECT_EQ(d->Code, c.code) << c.want;
        EXPECT_EQ(d->Operation, opName(c.op));
        // Only the internal errors are expected to be retryable; a conflict or a missing app is
        // not.
        EXPECT_EQ(d->Retryable, c.code == ErrorCode::INTERNAL_ERROR) << c.want;
        // Details hold the repository's text for internal errors and stay empty for the not-found
        // and conflict answers, whose fixed message replaces that text.
        EXPECT_EQ(d->Details.empty(), c.code != ErrorCode::INTERNAL_ERROR) << c.want;
        if (c.code == ErrorCode::INTERNAL_ERROR) {
            EXPECT_EQ(d->Details, c.failure.text());
        }
        EXPECT_FALSE(d->Cause.has_value()) << "only the text survives: " << c.want;
        ASSERT_NE(d->Resource, nullptr);
        EXPECT_EQ(d->Resource->Type, "app");
        EXPECT_EQ(d->Resource->Region, "EU");
        // Exactly one call, even for a retryable failure: the service does not retry by itself.
        EXPECT_EQ(f.repo->calls.size(), 1u) << c.want;
    }
}

// Uses a partly filled key. With name and version empty, the expected text says just "app in
// region EU" and leaves out the organization "acme" as well.
TEST(AppService, ListFailureNamesTheFilter) {
    Fixture f;
    f.repo->failure = Error::make("boom");
    auto r = f.svc->ShowApps(Context::Background(), "EU", {"acme", "", ""});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "operation ShowApps failed: resource app in region EU: failed to list applications: boom");
}

// Two ways to fail without a repository call: an operation the service refuses, and a service
// built without a repository.
TEST(AppService, UnusedOperationsAndMissingRepository) {
    Fixture f;
    App a = validApp();
    // The app and region are valid and the fake implements UpdateApp, so the empty call log proves
    // that the service itself refuses.
    auto r = f.svc->UpdateApp(Context::Background(), "EU", &a);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "UpdateApp is not supported");
    EXPECT_NE(r.error().find<DomainError>(), nullptr);
    EXPECT_TRUE(f.repo->calls.empty());

    // Construction accepts a null repository. The lack of one shows up when an operation has
    // passed its checks, as an ordinary mapped failure whose detail is "no app repository".
    auto bare = NewAppService(nullptr);
    auto s = bare->ShowApp(Context::Background(), "EU", a.Key);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().text(),
              "operation ShowApp failed: resource app acme/shop version 1.0 in region EU: "
              "failed to retrieve application: no app repository");
}

}  // namespace
}  // namespace orvane::services

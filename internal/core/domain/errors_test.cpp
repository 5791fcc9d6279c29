/*
 * Pins down the behaviour of domain errors that callers can observe: exact wording, code names,
 * retryability, matching and classification. Most tests walk a table of cases and add the case's
 * label, code or message to a failure, so the broken row can be told from the output. Records are
 * checked both directly and inside a support::Error, since wrapping and chain search happen there.
 * The shared predefined records are used across tests, which therefore rely on nothing changing
 * them.
 */
#include "internal/core/domain/errors.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace orvane::domain {
namespace {

using support::Error;

// Takes the organization before the name, in the order they are printed, whereas the struct
// declares Name first. The designated initialisers below must keep the struct's order, and naming
// the fields keeps the two strings from being swapped.
std::shared_ptr<const ResourceIdentifier> resource(std::string type, std::string org, std::string name,
                                                   std::string version, std::string region) {
    return std::make_shared<ResourceIdentifier>(ResourceIdentifier{
        .Type = std::move(type),
        .Name = std::move(name),
        .Organization = std::move(org),
        .Region = std::move(region),
        .Version = std::move(version),
    });
}

// Covers each optional part present and absent, because the text is put together from whatever is
// set and its separators depend on what came before.
TEST(DomainErrorText, PartsAreJoinedInOrder) {
    struct Case {
        const char* label;
        // A function instead of a ready record, so that each call builds its own. The const return
        // type lets new records and the shared predefined ones sit in one table.
        std::function<std::shared_ptr<const DomainError>()> make;
        const char* want;
    };
    const Case cases[] = {
        {"all parts",
         [] {
             auto e = NewResourceError(ErrorCode::INTERNAL_ERROR, "CreateApp",
                                       resource("app", "acme", "shop", "1.0", "EU"), "failed to create application");
             // Operation and resource were set before the copy was made and must still appear in
             // the text; only the details are new.
             return e->WithDetails("timeout");
         },
         "operation CreateApp failed: resource app acme/shop version 1.0 in region EU: "
         "failed to create application: timeout"},
        {"nothing set", [] { return std::make_shared<DomainError>(); }, ""},
        {"empty message with details",
         [] {
             // Neither message nor details would print a label of its own, so the leading ": " is
             // the only sign that the empty message took its place.
             auto e = std::make_shared<DomainError>();
             e->Details = "x";
             return e;
         },
         ": x"},
        {"organization without name is hidden",
         [] { return NewResourceError(ErrorCode::INTERNAL_ERROR, "", resource("app", "acme", "", "1.0", ""), "m"); },
         "resource app version 1.0: m"},
        {"name without organization",
         [] { return NewResourceError(ErrorCode::INTERNAL_ERROR, "", resource("app", "", "shop", "", ""), "m"); },
         "resource app shop: m"},
        {"empty type still takes its place",
         [] { return NewResourceError(ErrorCode::INTERNAL_ERROR, "", resource("", "", "shop", "", ""), "m"); },
         "resource  shop: m"},
        {"instance has no version and no cloudlet",
         [] {
             // The key carries the cloudlet "op" / "edge-1", yet the expected text names only
             // organization, instance and region.
             return NewInstanceError(ErrorCode::RESOURCE_NOT_FOUND, "ShowAppInstance",
                                     AppInstanceKey{"acme", "web-1", CloudletKey{"op", "edge-1"}}, "EU",
                                     "app instance does not exist");
         },
         "operation ShowAppInstance failed: resource app-instance acme/web-1 in region EU: app instance does not exist"},
        {"app error",
         [] {
             // Unlike the instance above, an app key has a version, which is printed between the
             // name and the region.
             return NewAppError(ErrorCode::INTERNAL_ERROR, "ShowApp", AppKey{"acme", "shop", "1.0"}, "EU",
                                "failed to retrieve application");
         },
         "operation ShowApp failed: resource app acme/shop version 1.0 in region EU: failed to retrieve application"},
        {"cause is appended",
         [] {
             auto e = NewDomainError(ErrorCode::INTERNAL_ERROR, "m");
             // The cause is a wrapped plain error, so its own text is already "dial: refused"
             // before it goes into the brackets.
             e->Cause = support::wrap("dial", Error::make("refused"));
             return e;
         },
         "m (caused by: dial: refused)"},
        {"predefined with details", [] { return ErrInvalidAppKey()->WithDetails("name is required"); },
         "invalid application key: name is required"},
        {"predefined alone", [] { return ErrMissingRegion(); }, "region is required"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.make()->text(), c.want) << c.label;
        // Holding the record in an Error must add nothing to its text. The factory runs a second
        // time here, which for the predefined rows returns the same record.
        EXPECT_EQ(Error(c.make()).text(), c.want) << c.label;
    }
}

TEST(DomainErrorText, CodeNames) {
    // Codes are kept as plain integers so that values outside the enum can be listed too. The
    // enum's underlying type is fixed as int64, which makes the cast below defined for all of
    // them. 14 and 15 sit on either side of the upper bound, 0 and -1 on either side of the lower,
    // and the two extremes would show a conversion that narrows.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "RESOURCE_NOT_FOUND"},
        {1, "RESOURCE_ALREADY_EXISTS"},
        {2, "RESOURCE_CONFLICT"},
        {3, "VALIDATION_FAILED"},
        {4, "INVALID_CONFIGURATION"},
        {5, "INVALID_INPUT"},
        {6, "QUOTA_EXCEEDED"},
        {7, "INSUFFICIENT_PERMISSIONS"},
        {8, "OPERATION_NOT_ALLOWED"},
        {9, "NETWORK_ERROR"},
        {10, "AUTHENTICATION_FAILED"},
        {11, "SERVICE_UNAVAILABLE"},
        {12, "TIMEOUT"},
        {13, "INTERNAL_ERROR"},
        {14, "UNKNOWN_ERROR"},
        {15, "UNDEFINED_ERROR"},
        {-1, "UNDEFINED_ERROR"},
        {INT64_MIN, "UNDEFINED_ERROR"},
        {INT64_MAX, "UNDEFINED_ERROR"},
    };
    for (auto [v, want] : cases) EXPECT_EQ(String(static_cast<ErrorCode>(v)), want) << v;
}

// RESOURCE_NOT_FOUND is the zero code and the member's default, so a record whose code was never
// set is classified as not found. Renumbering the enum or changing that default would alter this.
TEST(DomainError, ZeroValueIsNotFound) {
    DomainError e;
    EXPECT_EQ(e.Code, ErrorCode::RESOURCE_NOT_FOUND);
    EXPECT_FALSE(e.Retryable);
    EXPECT_TRUE(IsNotFoundError(Error(std::make_shared<DomainError>())));
}

TEST(DomainError, RetryableFollowsCode) {
    // Runs from one below the first code to one above the last, 17 values in all; only 13,
    // INTERNAL_ERROR, is expected to be retryable.
    for (std::int64_t v = -1; v <= 15; ++v) {
        auto code = static_cast<ErrorCode>(v);
        bool want = code == ErrorCode::INTERNAL_ERROR;
        EXPECT_EQ(NewDomainError(code, "m")->Retryable, want) << v;
        // The app and instance constructors pass through NewDomainError, so they must agree with
        // it even for an empty key and region.
        EXPECT_EQ(NewAppError(code, "op", {}, "", "m")->IsRetryable(), want) << v;
        EXPECT_EQ(NewInstanceError(code, "op", {}, "", "m")->Retryable, want) << v;
    }
}

TEST(DomainError, ConstructorsFillResource) {
    // Every string differs from the others, so two arguments or fields swapped on the way into the
    // record would fail a check.
    auto a = NewAppError(ErrorCode::RESOURCE_NOT_FOUND, "ShowApp", AppKey{"acme", "shop", "1.0"}, "EU", "gone");
    ASSERT_NE(a->Resource, nullptr);
    EXPECT_EQ(a->Resource->Type, "app");
    EXPECT_EQ(a->Resource->Organization, "acme");
    EXPECT_EQ(a->Resource->Name, "shop");
    EXPECT_EQ(a->Resource->Version, "1.0");
    EXPECT_EQ(a->Resource->Region, "EU");
    EXPECT_EQ(a->Operation, "ShowApp");
    EXPECT_EQ(a->Message, "gone");
    // The constructors leave details and cause unset; callers add them afterwards.
    EXPECT_TRUE(a->Details.empty());
    EXPECT_FALSE(a->Cause.has_value());

    auto i = NewInstanceError(ErrorCode::RESOURCE_NOT_FOUND, "ShowAppInstance",
                              AppInstanceKey{"acme", "web-1", CloudletKey{"op", "edge"}}, "US", "gone");
    ASSERT_NE(i->Resource, nullptr);
    EXPECT_EQ(i->Resource->Type, "app-instance");
    EXPECT_EQ(i->Resource->Organization, "acme");
    EXPECT_EQ(i->Resource->Name, "web-1");
    // An instance key supplies no version, so the field stays empty and the description leaves it
    // out.
    EXPECT_EQ(i->Resource->Version, "");
    EXPECT_EQ(i->Resource->Region, "US");
}

TEST(DomainError, PredefinedRecords) {
    struct Case {
        // A pointer to the accessor, not its result, so that the loop can call it twice and
        // compare what comes back.
        const std::shared_ptr<const DomainError>& (*get)();
        ErrorCode code;
        const char* message;
    };
    const Case cases[] = {
        {ErrAppNotFound, ErrorCode::RESOURCE_NOT_FOUND, "application not found"},
        {ErrAppAlreadyExists, ErrorCode::RESOURCE_ALREADY_EXISTS, "application already exists"},
        {ErrInstanceNotFound, ErrorCode::RESOURCE_NOT_FOUND, "app instance not found"},
        {ErrInstanceAlreadyExists, ErrorCode::RESOURCE_ALREADY_EXISTS, "app instance already exists"},
        {ErrCloudletNotFound, ErrorCode::RESOURCE_NOT_FOUND, "cloudlet not found"},
        {ErrInvalidAppKey, ErrorCode::VALIDATION_FAILED, "invalid application key"},
        {ErrInvalidInstanceKey, ErrorCode::VALIDATION_FAILED, "invalid app instance key"},
        {ErrInvalidCloudletKey, ErrorCode::VALIDATION_FAILED, "invalid cloudlet key"},
        {ErrMissingRegion, ErrorCode::VALIDATION_FAILED, "region is required"},
        {ErrDeploymentFailed, ErrorCode::OPERATION_NOT_ALLOWED, "deployment failed"},
        {ErrRollbackFailed, ErrorCode::OPERATION_NOT_ALLOWED, "rollback failed"},
        {ErrPlanningFailed, ErrorCode::OPERATION_NOT_ALLOWED, "deployment planning failed"},
    };
    for (const auto& c : cases) {
        const auto& e = c.get();
        // Asserted, not just expected, because the checks below dereference the record.
        ASSERT_NE(e, nullptr) << c.message;
        // Equal addresses show that both calls returned one record; equal contents alone would
        // also fit a fresh copy per call.
        EXPECT_EQ(e.get(), c.get().get()) << "one shared record: " << c.message;
        EXPECT_EQ(e->Code, c.code) << c.message;
        EXPECT_EQ(e->Message, c.message);
        // With no operation, resource, details or cause, the text comes down to the bare message.
        EXPECT_EQ(e->text(), c.message);
        EXPECT_TRUE(e->Details.empty() && e->Operation.empty() && e->Context.empty()) << c.message;
        EXPECT_EQ(e->Resource, nullptr) << c.message;
        EXPECT_FALSE(e->Cause.has_value()) << c.message;
        EXPECT_FALSE(e->Retryable) << c.message;
    }
}

TEST(DomainError, WithDetailsLeavesSharedRecordAlone) {
    auto d = ErrInvalidInstanceKey()->WithDetails("cloudlet name is required");
    // Different addresses prove that the details went into a copy. The last two checks read the
    // shared record again, after the copy was made, and expect it without details.
    EXPECT_NE(d.get(), ErrInvalidInstanceKey().get());
    EXPECT_EQ(d->Code, ErrorCode::VALIDATION_FAILED);
    EXPECT_EQ(d->text(), "invalid app instance key: cloudlet name is required");
    EXPECT_EQ(ErrInvalidInstanceKey()->Details, "");
    EXPECT_EQ(ErrInvalidInstanceKey()->text(), "invalid app instance key");
}

TEST(DomainError, IsComparesCodesOnly) {
    struct Case {
        const char* label;
        Error err;
        Error target;
        bool want;
    };
    // The message and key differ from those of any predefined record, so a match in the table can
    // come only from the code.
    auto notFound = NewAppError(ErrorCode::RESOURCE_NOT_FOUND, "ShowApp", {"a", "b", "c"}, "EU", "other words");
    const Case cases[] = {
        {"same code, other text", notFound, ErrAppNotFound(), true},
        {"same code, other predefined", notFound, ErrCloudletNotFound(), true},
        {"validation matches missing region", ErrInvalidAppKey()->WithDetails("x"), ErrMissingRegion(), true},
        {"different code", notFound, ErrAppAlreadyExists(), false},
        {"plain target", notFound, Error::make("application not found"), false},
        {"found through a wrap", support::wrap("step", notFound), ErrInstanceNotFound(), true},
        {"plain error never matches", Error::make("x"), ErrAppNotFound(), false},
    };
    // The call goes through Error, so the wrapped case also needs the search to go down the chain
    // to the DomainError. Matching by code makes two different records equal: any
    // VALIDATION_FAILED error matches ErrMissingRegion, even one about an app key.
    for (const auto& c : cases) EXPECT_EQ(c.err.is(c.target), c.want) << c.label;
}

TEST(DomainError, UnwrapGivesCause) {
    auto inner = Error::make("root");
    auto e = NewDomainError(ErrorCode::INTERNAL_ERROR, "m");
    EXPECT_FALSE(e->unwrap().has_value());
    // Set after the first unwrap check and before the record goes into an Error, so the same
    // record is seen both without and with a cause.
    e->Cause = inner;
    Error err(e);
    ASSERT_TRUE(err.cause().has_value());
    // Compares node addresses: the cause handed back must be the very node that was put in, not
    // one with equal text.
    EXPECT_EQ(&err.cause()->node(), &inner.node());
    // The outer record cannot match a plain error, since its cast to DomainError fails, so the
    // match has to come from the cause.
    EXPECT_TRUE(err.is(inner));
}

TEST(DomainError, PredicatesLookAtFirstDomainError) {
    // Builds a two-level chain with a chosen outer code, so that the inner and outer errors can
    // disagree.
    auto withCause = [](ErrorCode code, Error cause) {
        auto e = NewDomainError(code, "outer");
        e->Cause = std::move(cause);
        return Error(e);
    };
    auto nf = Error(NewDomainError(ErrorCode::RESOURCE_NOT_FOUND, "not found"));
    struct Case {
        const char* label;
        // Optional, so the table can also hold the case of no error at all.
        std::optional<Error> err;
        bool notFound;
        bool validation;
    };
    // The nested cases put the two codes in both orders: VALIDATION_FAILED over not found counts
    // only as validation, and not found over ErrMissingRegion only as not found. INTERNAL_ERROR on
    // top hides the not found beneath it. Plain wraps are passed through, as "wrapped twice"
    // shows, and the unknown code 99 falls into neither group.
    const Case cases[] = {
        {"absent", std::nullopt, false, false},
        {"plain", Error::make("not found"), false, false},
        {"plain chain", support::wrap("a", Error::make("b")), false, false},
        {"not found", nf, true, false},
        {"wrapped twice", support::wrap("x", support::wrap("y", nf)), true, false},
        {"internal over not found", withCause(ErrorCode::INTERNAL_ERROR, nf), false, false},
        {"validation over not found", withCause(ErrorCode::VALIDATION_FAILED, nf), false, true},
        {"not found over validation", withCause(ErrorCode::RESOURCE_NOT_FOUND, ErrMissingRegion()), true, false},
        {"missing region", Error(ErrMissingRegion()), false, true},
        {"deployment failed", Error(ErrDeploymentFailed()), false, false},
        {"invalid configuration", Error(NewDomainError(ErrorCode::INVALID_CONFIGURATION, "")), false, true},
        {"invalid input", support::wrap("w", NewDomainError(ErrorCode::INVALID_INPUT, "")), false, true},
        {"quota", Error(NewDomainError(ErrorCode::QUOTA_EXCEEDED, "")), false, false},
        {"undefined code", Error(NewDomainError(static_cast<ErrorCode>(99), "")), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNotFoundError(c.err), c.notFound) << c.label;
        EXPECT_EQ(IsValidationError(c.err), c.validation) << c.label;
        // The overloads taking a plain Error need a value, so the absent case skips them; for all
        // others both forms must give the same answer.
        if (c.err) {
            EXPECT_EQ(IsNotFoundError(*c.err), c.notFound) << c.label;
            EXPECT_EQ(IsValidationError(*c.err), c.validation) << c.label;
        }
    }
}

}  // namespace
}  // namespace orvane::domain

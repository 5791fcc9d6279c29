/*
 * Checks that each cloudlet operation is refused with its own name and the OPERATION_NOT_ALLOWED
 * code, and that the repository is left alone. The outcomes are first gathered into one list of
 * errors and expected texts, then checked in a single loop.
 */
#include "internal/core/services/cloudlet_service.hpp"

#include <gtest/gtest.h>

#include "internal/core/domain/errors.hpp"

namespace orvane::services {
namespace {

using domain::Cloudlet;
using domain::CloudletKey;
using support::Context;

// Counts calls; the service must never reach it.
class CountingCloudletRepo final : public ports::CloudletRepository {
public:
    int calls = 0;
    support::Status CreateCloudlet(const Context&, const std::string&, const Cloudlet*) override {
        // Each method counts and then succeeds, so a service that forwarded a call would miss the
        // expected error and also raise the count.
        ++calls;
        return {};
    }
    support::Status DeleteCloudlet(const Context&, const std::string&, CloudletKey) override {
        ++calls;
        return {};
    }
    support::Result<Cloudlet> ShowCloudlet(const Context&, const std::string&, CloudletKey) override {
        ++calls;
        return Cloudlet{};
    }
    support::Result<std::vector<Cloudlet>> ShowCloudlets(const Context&, const std::string&, CloudletKey) override {
        ++calls;
        return std::vector<Cloudlet>{};
    }
};

TEST(CloudletService, EveryOperationIsRefused) {
    auto repo = std::make_shared<CountingCloudletRepo>();
    auto svc = NewCloudletService(repo);
    auto ctx = Context::Background();
    Cloudlet c;
    c.Key = {"op", "edge-1"};
    std::vector<std::pair<std::optional<support::Error>, const char*>> results;
    // The calls return different result types. Keeping just the optional error lets them share one
    // vector, with nullopt standing for an unexpected success.
    auto errOf = [](const auto& r) { return r ? std::nullopt : std::optional(r.error()); };
    results.emplace_back(errOf(svc->CreateCloudlet(ctx, "EU", &c)), "CreateCloudlet is not supported");
    results.emplace_back(errOf(svc->DeleteCloudlet(ctx, "EU", c.Key)), "DeleteCloudlet is not supported");
    results.emplace_back(errOf(svc->ShowCloudlet(ctx, "EU", c.Key)), "ShowCloudlet is not supported");
    results.emplace_back(errOf(svc->ShowCloudlets(ctx, "EU", {})), "ShowCloudlets is not supported");
    for (const auto& [err, want] : results) {
        ASSERT_TRUE(err.has_value()) << want;
        EXPECT_EQ(err->text(), want);
        auto d = err->find<domain::DomainError>();
        ASSERT_NE(d, nullptr) << want;
        EXPECT_EQ(d->Code, domain::ErrorCode::OPERATION_NOT_ALLOWED);
    }
    // Read after all four calls, so it covers every one of them.
    EXPECT_EQ(repo->calls, 0);
}

}  // namespace
}  // namespace orvane::services

#pragma once
// What the core needs from the platform. Region is passed beside every call, never in a key.

#include <string>
#include <utility>
#include <vector>

#include "internal/core/domain/types.hpp"
#include "internal/core/ports/record_sink.hpp"
#include "internal/support/context.hpp"
#include "internal/support/error.hpp"

namespace orvane::ports {

using support::Context;
using support::Result;
using support::Status;

// Whole records are passed by pointer so that an absent record can be refused.
class AppRepository {
public:
    virtual ~AppRepository() = default;
    virtual Status CreateApp(const Context& ctx, const std::string& region, const domain::App* app) = 0;
    virtual Status DeleteApp(const Context& ctx, const std::string& region, domain::AppKey key) = 0;
    virtual Result<domain::App> ShowApp(const Context& ctx, const std::string& region, domain::AppKey key) = 0;
    virtual Result<std::vector<domain::App>> ShowApps(const Context& ctx, const std::string& region,
                                                      domain::AppKey filter) = 0;
    // ShowApps with the records handed to sink as they are read; the result is the verdict.
    virtual Status StreamApps(const Context& ctx, const std::string& region, domain::AppKey filter,
                              RecordSink<domain::App>& sink) {
        return FeedSink(sink, ShowApps(ctx, region, std::move(filter)));
    }
    virtual Status UpdateApp(const Context& ctx, const std::string& region, const domain::App* app) = 0;
};

class AppInstanceRepository {
public:
    virtual ~AppInstanceRepository() = default;
    virtual Status CreateAppInstance(const Context& ctx, const std::string& region,
                                     const domain::AppInstance* inst) = 0;
    virtual Status DeleteAppInstance(const Context& ctx, const std::string& region, domain::AppInstanceKey key) = 0;
    virtual Status RefreshAppInstance(const Context& ctx, const std::string& region, domain::AppInstanceKey key) = 0;
    virtual Result<domain::AppInstance> ShowAppInstance(const Context& ctx, const std::string& region,
                                                        domain::AppInstanceKey key) = 0;
    virtual Result<std::vector<domain::AppInstance>> ShowAppInstances(const Context& ctx, const std::string& region,
                                                                      domain::AppInstanceKey filter) = 0;
    // ShowAppInstances with the records handed to sink as they are read; the result is the
    // verdict.
    virtual Status StreamAppInstances(const Context& ctx, const std::string& region, domain::AppInstanceKey filter,
                                      RecordSink<domain::AppInstance>& sink) {
        return FeedSink(sink, ShowAppInstances(ctx, region, std::move(filter)));
    }
    virtual Status UpdateAppInstance(const Context& ctx, const std::string& region,
                                     const domain::AppInstance* inst) = 0;
};

class CloudletRepository {
public:
    virtual ~CloudletRepository() = default;
    virtual Status CreateCloudlet(const Context& ctx, const std::string& region, const domain::Cloudlet* c) = 0;
    virtual Status DeleteCloudlet(const Context& ctx, const std::string& region, domain::CloudletKey key) = 0;
    virtual Result<domain::Cloudlet> ShowCloudlet(const Context& ctx, const std::string& region,
                                                  domain::CloudletKey key) = 0;
    virtual Result<std::vector<domain::Cloudlet>> ShowCloudlets(const Context& ctx, const std::string& region,
                                                                domain::CloudletKey filter) = 0;
};

}  // namespace orvane::ports

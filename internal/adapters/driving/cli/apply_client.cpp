#include "internal/adapters/driving/cli/apply_client.hpp"

#include "internal/adapters/driven/orvane/auth.hpp"
#include "internal/adapters/driving/cli/endpoints.hpp"
#include "internal/support/env.hpp"
#include "internal/support/output.hpp"

namespace orvane::cli {
namespace {

std::string flagOrEnv(cmdline::Command& cmd, std::string_view flag, const std::string& variable,
                      std::string_view fallback) {
    const cmdline::Flag* f = cmd.flag(flag);
    if (f && f->changed && f->text && !f->text->empty()) return *f->text;
    return support::getEnvOrDefault(variable, fallback);
}

}  // namespace

ApplySettings readApplySettings(cmdline::Command& cmd) {
    return {flagOrEnv(cmd, "base-url", "ZUMIRA_BASE_URL", kDefaultApplyURL), support::getEnvOrDefault("ZUMIRA_TOKEN", ""),
            flagOrEnv(cmd, "username", "ZUMIRA_USERNAME", ""), flagOrEnv(cmd, "password", "ZUMIRA_PASSWORD", "")};
}

std::shared_ptr<platform::Client> makeClient(const ApplySettings& s, const std::shared_ptr<support::Logger>& logger,
                                             bool quietTransport) {
    std::vector<platform::Option> options;
    if (!s.token.empty()) {
        support::writeStdout("🔐 Using Bearer token authentication\n");
        options.push_back(platform::WithAuthProvider(std::make_shared<platform::StaticTokenProvider>(s.token)));
    } else if (s.username.empty() || s.password.empty()) {
        return nullptr;
    } else {
        support::writeStdout("🔐 Using username/password authentication\n");
    }
    options.push_back(platform::WithLogger(logger));
    if (quietTransport) options.push_back(platform::WithQuietTransport());
    if (!s.token.empty()) return platform::NewClient(s.baseURL, std::move(options));
    return platform::NewClientWithCredentials(s.baseURL, s.username, s.password, std::move(options));
}

}  // namespace orvane::cli

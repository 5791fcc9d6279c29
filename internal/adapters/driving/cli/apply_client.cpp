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

std::shared_ptr<platform::Client> makeClient(const ApplySettings& s, const std::shared_ptr<support::Logger>& logger) {
    if (!s.token.empty()) {
        support::writeStdout("🔐 Using Bearer token authentication\n");
        return platform::NewClient(s.baseURL, platform::WithAuthProvider(std::make_shared<platform::StaticTokenProvider>(s.token)),
                                   platform::WithLogger(logger));
    }
    if (!s.username.empty() && !s.password.empty()) {
        support::writeStdout("🔐 Using username/password authentication\n");
        return platform::NewClientWithCredentials(s.baseURL, s.username, s.password, platform::WithLogger(logger));
    }
    return nullptr;
}

}  // namespace orvane::cli

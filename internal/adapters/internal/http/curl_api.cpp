/*
 * Loads libcurl at run time and gives the rest of the program a table of its functions, so the
 * binary needs no link to it. load() is the entry point: on its first call it has resolve() open
 * the library and fill the table, then initialises libcurl. Later calls get the same table or the
 * same failure.
 */
#include "internal/adapters/internal/http/curl_api.hpp"

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace orvane::http::curl {

using support::Error;
using support::fail;
using support::Result;

namespace {

// F is deduced from the Api member, so each pointer gets its declared type. Only the first missing
// name is kept, for the error text.
template <class F>
bool resolveSymbol(void* lib, const char* name, F& fn, std::string& missing) {
    void* p = dlsym(lib, name);
    if (p == nullptr) {
        if (missing.empty()) missing = name;
        return false;
    }
    static_assert(sizeof(fn) == sizeof(p));
    // Copies the bits because C++ does not guarantee a cast from an object pointer to a function
    // pointer; the assertion above makes sure the sizes agree.
    std::memcpy(&fn, &p, sizeof(p));
    return true;
}

}  // namespace

// Fills a table from the named library. The handle is not closed, since the table's pointers lead
// into the loaded code.
Result<Api> resolve(const char* soname) {
    // Lazy binding: only the functions we call get resolved, each checked by dlsym below.
    // Deep binding lets libcurl's dependencies find each other without first searching our
    // own global scope (libstdc++ and friends): ~2.5M fewer instructions per run. The
    // sanitizer runtimes refuse it, since it would bypass their interceptors.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int kFlags = RTLD_LAZY | RTLD_LOCAL;
#else
    constexpr int kFlags = RTLD_LAZY | RTLD_LOCAL | RTLD_DEEPBIND;
#endif
    void* lib = dlopen(soname, kFlags);
    if (lib == nullptr) {
        const char* why = dlerror();
        return fail(fmt::format("failed to load libcurl: {}", why ? why : "unknown error"));
    }
    Api api{};
    std::string missing;
    resolveSymbol(lib, "curl_global_init", api.global_init, missing);
    resolveSymbol(lib, "curl_easy_init", api.easy_init, missing);
    resolveSymbol(lib, "curl_easy_cleanup", api.easy_cleanup, missing);
    resolveSymbol(lib, "curl_easy_reset", api.easy_reset, missing);
    resolveSymbol(lib, "curl_easy_setopt", api.easy_setopt, missing);
    resolveSymbol(lib, "curl_easy_getinfo", api.easy_getinfo, missing);
    resolveSymbol(lib, "curl_easy_strerror", api.easy_strerror, missing);
    resolveSymbol(lib, "curl_slist_append", api.slist_append, missing);
    resolveSymbol(lib, "curl_slist_free_all", api.slist_free_all, missing);
    resolveSymbol(lib, "curl_multi_init", api.multi_init, missing);
    resolveSymbol(lib, "curl_multi_cleanup", api.multi_cleanup, missing);
    resolveSymbol(lib, "curl_multi_setopt", api.multi_setopt, missing);
    resolveSymbol(lib, "curl_multi_add_handle", api.multi_add_handle, missing);
    resolveSymbol(lib, "curl_multi_remove_handle", api.multi_remove_handle, missing);
    resolveSymbol(lib, "curl_multi_perform", api.multi_perform, missing);
    resolveSymbol(lib, "curl_multi_poll", api.multi_poll, missing);
    resolveSymbol(lib, "curl_multi_info_read", api.multi_info_read, missing);
    resolveSymbol(lib, "curl_multi_strerror", api.multi_strerror, missing);
    // One check after all lookups is enough, as missing keeps the first name that failed. A table
    // with a null entry is therefore not returned.
    if (!missing.empty()) return fail(fmt::format("failed to load libcurl: {}: missing symbol {}", soname, missing));
    return api;
}

Result<const Api*> load() {
    // Threads that arrive during the first call wait for it to finish. A failure is kept as well,
    // so loading is not tried again in this process.
    static std::once_flag once;
    static Api api{};
    static std::optional<Error> failure;
    std::call_once(once, [] {
        auto r = resolve("libcurl.so.4");
        if (!r) {
            failure = r.error();
            return;
        }
        // Copied before initialisation, because both global_init and the error text are reached
        // through the table.
        api = *r;
        if (CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
            failure = Error::make(fmt::format("failed to load libcurl: initialisation failed: {}", api.easy_strerror(rc)));
    });
    if (failure) return fail(*failure);
    // Points to a static, so callers may keep it without owning it.
    return &api;
}

}  // namespace orvane::http::curl

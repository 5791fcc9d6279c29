#pragma once
// libcurl, loaded with dlopen on the first request so that a process that never sends one
// (help, parse errors, completion) pays nothing for the HTTP stack.

#include <curl/curl.h>

#include "internal/support/error.hpp"

namespace orvane::http::curl {

// The few libcurl functions that we use, resolved with dlsym.
struct Api {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    void (*easy_reset)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    CURLM* (*multi_init)();
    CURLMcode (*multi_cleanup)(CURLM*);
    CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
    CURLMcode (*multi_add_handle)(CURLM*, CURL*);
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
    CURLMcode (*multi_perform)(CURLM*, int*);
    CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned int, int, int*);
    CURLMsg* (*multi_info_read)(CURLM*, int*);
    const char* (*multi_strerror)(CURLMcode);
};

// Opens the named library and resolves the functions, without initialising it.
support::Result<Api> resolve(const char* soname);

// Loads and initialises libcurl once per process (thread-safe); later calls return the
// same outcome. Failure: "failed to load libcurl: <reason>".
support::Result<const Api*> load();

}  // namespace orvane::http::curl

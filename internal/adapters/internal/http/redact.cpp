#include "internal/adapters/internal/http/redact.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "internal/support/json_writer.hpp"

namespace orvane::http {

namespace {

constexpr std::size_t kMinSecretBytes = 4;

// The texts to hide, longest first, so that a secret holding another is hidden whole.
struct Needles {
    std::shared_mutex mu;
    std::vector<std::string> texts;
};

Needles& needles() {
    static Needles n;
    return n;
}

void replaceAll(std::string& text, std::string_view needle, std::string_view with) {
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + with.size()))
        text.replace(at, needle.size(), with);
}

// The text inside a JSON string as this program writes it.
std::string escaped(std::string_view text) {
    std::string out;
    support::appendJsonString(out, text);
    return out.substr(1, out.size() - 2);
}

// The text inside a JSON string with only the escapes that every JSON writer makes: the
// quotation mark, the backslash and the controls (as this program writes them).
std::string plainEscaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) out += escaped(text.substr(i, 1));
        else out += c;
    }
    return out;
}

// As it is, escaped once, and escaped twice: an answer that quotes the request's JSON text
// in a JSON string of its own holds the secret escaped twice.
std::vector<std::string> shownForms(std::string_view secret) {
    std::vector<std::string> forms{std::string(secret)};
    for (std::size_t from = 0, level = 0; level < 2; ++level) {
        const std::size_t to = forms.size();
        for (std::size_t i = from; i < to; ++i)
            for (auto form : {escaped(forms[i]), plainEscaped(forms[i])}) forms.push_back(std::move(form));
        from = to;
    }
    return forms;
}

}  // namespace

void rememberSecret(std::string_view secret) {
    if (secret.size() < kMinSecretBytes) return;
    std::vector<std::string> forms = shownForms(secret);
    auto& n = needles();
    std::unique_lock lock(n.mu);
    for (auto& f : forms)
        if (std::ranges::find(n.texts, f) == n.texts.end()) n.texts.push_back(std::move(f));
    std::ranges::stable_sort(n.texts, std::ranges::greater{}, &std::string::size);
}

std::string redact(std::string_view text) {
    std::string out(text);
    auto& n = needles();
    std::shared_lock lock(n.mu);
    for (const auto& needle : n.texts) replaceAll(out, needle, kMask);
    return out;
}

namespace curl {

// The user part is found for any shape of URL, since it is what is shown that matters, not
// what a URL parser would make of it: with or without a scheme and its slashes ("u:p@host",
// "http:/u:p@host"), and with a password that holds "/", "?" or "#". The authority is the
// text up to the first of those; when it holds an "@", the password runs from its first ":"
// to its last "@". When it holds a ":" but no "@", the password itself must hold one of
// those characters, and it runs to the last "@" of the URL (a "host:port/a@b" then hides
// more than a password, never less).
std::string redactURL(std::string_view url) {
    std::size_t start = 0;
    if (auto colon = url.find(':'); colon != std::string_view::npos && colon > 0) {
        const std::string_view scheme = url.substr(0, colon);
        bool isScheme = std::isalpha(static_cast<unsigned char>(scheme[0])) != 0;
        for (unsigned char c : scheme) isScheme = isScheme && (std::isalnum(c) || c == '+' || c == '-' || c == '.');
        // "host:port" and "user:password@" look like a scheme too; a scheme is followed by "/".
        if (isScheme && colon + 1 < url.size() && url[colon + 1] == '/') start = colon + 1;
    }
    while (start < url.size() && url[start] == '/') ++start;
    const std::string_view rest = url.substr(start);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const auto colon = authority.find(':');
    if (colon == std::string_view::npos) return redact(url);
    auto at = authority.rfind('@');
    if (at == std::string_view::npos) at = rest.rfind('@');
    if (at == std::string_view::npos || at < colon) return redact(url);
    std::string out(url.substr(0, start + colon + 1));
    out += kMask;
    out += rest.substr(at);
    return redact(out);
}

}  // namespace curl

}  // namespace orvane::http

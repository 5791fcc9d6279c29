/*
 * Renders a time point as local RFC 3339 text, with the zone offset read from the converted time
 * itself.
 */
#include "internal/core/apply/plan_text.hpp"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace orvane::apply {

std::string localRfc3339(TimePoint t) {
    const time_t secs = static_cast<time_t>(
        std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
    struct tm tm {};
    // If the local conversion fails, UTC is used instead, whose zero offset makes the text end in
    // Z.
    if (localtime_r(&secs, &tm) == nullptr) gmtime_r(&secs, &tm);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out(buf, static_cast<std::size_t>(n));
    if (tm.tm_gmtoff == 0) return out + "Z";
    // Seconds of an old local mean time offset are dropped, not rounded.
    const long offsetMinutes = tm.tm_gmtoff / 60;
    // The sign is printed separately: -12600 seconds gives -210 minutes, then 3 and 30, so -03:30.
    const long abs = std::labs(offsetMinutes);
    n = std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+', abs / 60, abs % 60);
    return out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace orvane::apply

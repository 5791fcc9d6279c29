#include "internal/support/unified_diff.hpp"

#include <algorithm>
#include <vector>

namespace orvane::support {
namespace {

// Each line with its line feed, so that a last line without one differs from the same text with it.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t n = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, n));
        text.remove_prefix(n);
    }
    return lines;
}

enum class Op {
    Same,
    Del,
    Add
};
struct Edit {
    Op op;
    std::size_t a, b;  // line indices in from and to (the one that applies)
};

using Lines = std::vector<std::string_view>;

// The shortest edit script (Myers) between a[lo..] and b[lo..], ending with the common tail
// already stripped by the caller; none beyond maxD differences.
std::optional<std::vector<Edit>> shortestEdits(const Lines& a, const Lines& b, std::size_t maxD) {
    const long n = static_cast<long>(a.size()), m = static_cast<long>(b.size());
    const long max = std::min<long>(n + m, static_cast<long>(maxD));
    std::vector<long> v(2 * static_cast<std::size_t>(max) + 3, 0);
    const long off = max + 1;
    std::vector<std::vector<long>> trace;  // v over [-d, d] before step d
    long found = -1;
    for (long d = 0; d <= max && found < 0; ++d) {
        trace.emplace_back(v.begin() + (off - d), v.begin() + (off + d + 1));
        for (long k = -d; k <= d; k += 2) {
            long x = (k == -d || (k != d && v[off + k - 1] < v[off + k + 1])) ? v[off + k + 1] : v[off + k - 1] + 1;
            long y = x - k;
            while (x < n && y < m && a[x] == b[y]) ++x, ++y;
            v[off + k] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    if (found < 0) return std::nullopt;

    std::vector<Edit> edits;
    long x = n, y = m;
    for (long d = found; d >= 0; --d) {
        const std::vector<long>& vd = trace[d];  // index k + d
        auto at = [&](long k) { return vd[k + d]; };
        const long k = x - y;
        long prevK = 0, prevX = 0, prevY = 0;
        if (d > 0) {
            prevK = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
            prevX = at(prevK);
            prevY = prevX - prevK;
        }
        while (x > prevX && y > prevY) edits.push_back({Op::Same, static_cast<std::size_t>(--x), static_cast<std::size_t>(--y)});
        if (d == 0) break;
        if (x == prevX) edits.push_back({Op::Add, static_cast<std::size_t>(x), static_cast<std::size_t>(--y)});
        else edits.push_back({Op::Del, static_cast<std::size_t>(--x), static_cast<std::size_t>(y)});
    }
    std::reverse(edits.begin(), edits.end());
    return edits;
}

// "start,count" as diff -u writes it: the count left out when 1, the start one before the
// hunk when it holds no line of that side.
std::string range(std::size_t first, std::size_t count) {
    if (count == 1) return std::to_string(first + 1);
    return std::to_string(count == 0 ? first : first + 1) + "," + std::to_string(count);
}

void appendLine(std::string& out, char mark, std::string_view line) {
    out += mark;
    out += line;
    if (!line.ends_with('\n')) out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::optional<std::string> unifiedDiff(std::string_view from, std::string_view to, std::string_view fromName,
                                       std::string_view toName, std::size_t context, std::size_t maxEdits) {
    if (from == to) return std::string();
    const Lines a = linesOf(from), b = linesOf(to);
    auto found = shortestEdits(a, b, maxEdits);
    if (!found) return std::nullopt;
    const std::vector<Edit>& edits = *found;

    std::string out = "--- " + std::string(fromName) + "\n+++ " + std::string(toName) + "\n";
    std::size_t i = 0;
    while (i < edits.size()) {
        while (i < edits.size() && edits[i].op == Op::Same) ++i;
        if (i == edits.size()) break;
        // A hunk: from `context` lines before this change to `context` after the last change
        // that lies within 2 * context unchanged lines of the one before.
        std::size_t start = i >= context ? i - context : 0;
        std::size_t end = i;
        for (std::size_t j = i; j < edits.size();) {
            if (edits[j].op != Op::Same) {
                end = ++j;
                continue;
            }
            std::size_t run = j;
            while (run < edits.size() && edits[run].op == Op::Same) ++run;
            if (run == edits.size() || run - j > 2 * context) break;
            j = run;
        }
        const std::size_t stop = std::min(edits.size(), end + context);
        std::size_t aFirst = edits[start].a, bFirst = edits[start].b, aCount = 0, bCount = 0;
        std::string body;
        for (std::size_t j = start; j < stop; ++j) {
            const Edit& e = edits[j];
            if (e.op != Op::Add) ++aCount;
            if (e.op != Op::Del) ++bCount;
            if (e.op == Op::Same) appendLine(body, ' ', a[e.a]);
            else if (e.op == Op::Del) appendLine(body, '-', a[e.a]);
            else appendLine(body, '+', b[e.b]);
        }
        out += "@@ -" + range(aFirst, aCount) + " +" + range(bFirst, bCount) + " @@\n" + body;
        i = stop;
    }
    return out;
}

}  // namespace orvane::support

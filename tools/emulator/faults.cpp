/*
 * Reads fault descriptions in two forms, flag text and control JSON, and hands the resulting
 * faults to the calls they are meant for. parseFault and faultFromJson share checkOp, afterKind,
 * checkStatus and checkFits, so a rule changed there holds for both forms. FaultBook keeps one
 * queue per operation name, with "*" as a queue of its own. A fault's skip and count run down
 * inside the queue, so one entry serves several calls until its last hit removes it.
 */
#include "tools/emulator/faults.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace orvane::emulator {
namespace {

constexpr std::array kOperations = {"login", "CreateApp", "ShowApp", "DeleteApp",
                                    "CreateAppInst", "ShowAppInst", "DeleteAppInst", "*"};

// from_chars stops at the first character it cannot use, so its end pointer must reach the end of
// the text: "3x" is refused there, "" and a number too big for int by ec, and "0" by the lower
// bound.
support::Result<int> parseCount(std::string_view text) {
    int n = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || p != text.data() + text.size() || n < 1)
        return support::fail(fmt::format("invalid fault count {:?}: want a whole number of at least 1", text));
    return n;
}

support::Status checkStatus(int status) {
    if (status < 100 || status > 599) return support::fail(fmt::format("invalid fault status {}", status));
    return {};
}

support::Status checkOp(std::string_view op) {
    if (!isOperation(op))
        return support::fail(fmt::format("unknown operation {:?} (want login, CreateApp, ShowApp, DeleteApp, "
                                         "CreateAppInst, ShowAppInst, DeleteAppInst or *)",
                                         op));
    return {};
}

// status is written only for a number; "reset" and "hang" leave the caller's value alone. It may
// hold an out-of-range number on failure, and both callers then drop the whole fault.
support::Result<Fault::Kind> afterKind(std::string_view text, int& status) {
    if (text == "reset") return Fault::Kind::AfterReset;
    if (text == "hang") return Fault::Kind::AfterHang;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), status);
    if (ec != std::errc() || p != text.data() + text.size() || text.empty())
        return support::fail(fmt::format("invalid fault after={:?}: want a status, reset or hang", text));
    if (auto ok = checkStatus(status); !ok) return support::fail(ok.error());
    return Fault::Kind::AfterStatus;
}

// What a kind needs of its operation, the same in both forms.
support::Status checkFits(const Fault& f) {
    // "*" passes here because take never offers the "*" queue to a login.
    if (f.kind == Fault::Kind::Message && f.op == "login")
        return support::fail("a message fault needs a controller operation, not login");
    if (f.kind == Fault::Kind::State && f.op != "CreateAppInst")
        return support::fail("a state fault needs CreateAppInst");
    if (f.kind == Fault::Kind::State && f.text.empty()) return support::fail("a state fault needs a state");
    return {};
}

}  // namespace

bool isOperation(std::string_view op) {
    for (auto name : kOperations)
        if (op == name) return true;
    return false;
}

support::Result<Nanos> parseDuration(std::string_view text) {
    auto bad = [&] { return support::fail(fmt::format("invalid duration {:?} (e.g. 5ms, 1.5s, 250us)", text)); };
    if (text == "0") return Nanos{0};
    // "1.5s" splits at 3 into 1.5 and "s", giving 1.5e9 ns. Position 0 means no number ("ms", or
    // "-5ms" with its sign), npos means no unit ("5", or empty text).
    size_t unitAt = text.find_first_not_of("0123456789.");
    if (unitAt == 0 || unitAt == std::string_view::npos) return bad();
    double amount = 0;
    // The digit scan lets "1.2.3" through; from_chars stops at the second dot and the end check
    // refuses it.
    auto [p, ec] = std::from_chars(text.data(), text.data() + unitAt, amount);
    if (ec != std::errc() || p != text.data() + unitAt) return bad();
    std::string_view unit = text.substr(unitAt);
    double scale = 0;
    if (unit == "ns") scale = 1;
    else if (unit == "us" || unit == "\u00b5s") scale = 1e3;
    else if (unit == "ms") scale = 1e6;
    else if (unit == "s") scale = 1e9;
    else if (unit == "m") scale = 60e9;
    else return bad();
    double ns = amount * scale;
    // Checked before the conversion, so llround gets at most 3.6e12, well inside 64 bits. "60m" is
    // exactly that and passes.
    if (!std::isfinite(ns) || ns > 3600e9) return support::fail(fmt::format("duration {:?} is over an hour", text));
    return Nanos{static_cast<std::int64_t>(std::llround(ns))};
}

// "CreateAppInst#3:400:2" becomes op CreateAppInst, skip 2, status 400 and count 2. The operation
// ends at the first colon, a count starts after the last one, and what lies between is the kind.
support::Result<Fault> parseFault(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return support::fail(fmt::format("invalid fault {:?}: want OP:KIND[:COUNT]", text));
    Fault f;
    f.op = std::string(text.substr(0, colon));
    if (auto hash = f.op.find('#'); hash != std::string::npos) {
        auto nth = parseCount(std::string_view(f.op).substr(hash + 1));
        if (!nth) return support::fail(fmt::format("invalid call number in fault {:?}: want OP#N with N at least 1", text));
        // Call numbers start at 1, skip at 0. The number must be cut off before checkOp, which
        // knows bare names only.
        f.skip = *nth - 1;
        f.op.resize(hash);
    }
    if (auto ok = checkOp(f.op); !ok) return support::fail(ok.error());
    std::string_view kind = text.substr(colon + 1);
    // A trailing ":digits" is the count (a message text may itself hold colons).
    if (auto last = kind.rfind(':'); last != std::string_view::npos) {
        std::string_view tail = kind.substr(last + 1);
        // "503:2" gives count 2 and kind "503", while "message=a:b" stays whole. A message ending
        // in ":5" loses that part to the count unless a count follows it, as in "message=a:5:1".
        if (!tail.empty() && tail.find_first_not_of("0123456789") == std::string_view::npos) {
            auto n = parseCount(tail);
            if (!n) return support::fail(n.error());
            f.count = *n;
            kind = kind.substr(0, last);
        }
    }
    if (kind == "reset") {
        f.kind = Fault::Kind::Reset;
    } else if (kind.starts_with("delay=")) {
        auto d = parseDuration(kind.substr(6));
        if (!d) return support::fail(d.error());
        f.kind = Fault::Kind::Delay;
        f.delay = *d;
    } else if (kind.starts_with("message=")) {
        f.kind = Fault::Kind::Message;
        f.text = std::string(kind.substr(8));
    } else if (kind.starts_with("state=")) {
        f.kind = Fault::Kind::State;
        f.text = std::string(kind.substr(6));
    } else if (kind.starts_with("after=")) {
        auto k = afterKind(kind.substr(6), f.status);
        if (!k) return support::fail(k.error());
        f.kind = *k;
    } else {
        int status = 0;
        auto [p, ec] = std::from_chars(kind.data(), kind.data() + kind.size(), status);
        if (ec != std::errc() || p != kind.data() + kind.size())
            return support::fail(fmt::format(
                "invalid fault kind {:?}: want a status, reset, delay=D, message=TEXT, state=STATE or after=STATUS|reset|hang",
                kind));
        if (auto ok = checkStatus(status); !ok) return support::fail(ok.error());
        f.kind = Fault::Kind::Status;
        f.status = status;
    }
    if (auto ok = checkFits(f); !ok) return support::fail(ok.error());
    return f;
}

support::Result<Fault> faultFromJson(const Json& j) {
    if (!j.isObject()) return support::fail("a fault must be a JSON object");
    Fault f;
    auto op = textMember(j, "op", "fault");
    if (!op) return support::fail(op.error());
    f.op = *op;
    if (auto ok = checkOp(f.op); !ok) return support::fail(ok.error());

    // Each kind found sets f.kind and adds one here. A second may overwrite the first, but the
    // test for exactly one then refuses the fault.
    int kinds = 0;
    if (const Json* s = j.find("status")) {
        auto n = std::get_if<std::int64_t>(&s->v);
        if (!n) return support::fail("fault.status must be an integer");
        // The clamp comes before narrowing to int: 4294967799 would wrap to 503, but becomes 1000
        // and is refused.
        if (auto ok = checkStatus(static_cast<int>(std::clamp<std::int64_t>(*n, -1, 1000))); !ok)
            return support::fail(ok.error());
        f.kind = Fault::Kind::Status;
        f.status = static_cast<int>(*n);
        auto body = textMember(j, "body", "fault");
        if (!body) return support::fail(body.error());
        f.text = *body;
        ++kinds;
    }
    if (const Json* r = j.find("reset")) {
        auto b = std::get_if<bool>(&r->v);
        if (!b) return support::fail("fault.reset must be true or false");
        // "reset":false counts as not given, so it may stand beside another kind.
        if (*b) {
            f.kind = Fault::Kind::Reset;
            ++kinds;
        }
    }
    if (j.find("message")) {
        auto m = textMember(j, "message", "fault");
        if (!m) return support::fail(m.error());
        f.kind = Fault::Kind::Message;
        f.text = *m;
        ++kinds;
    }
    if (j.find("delay")) {
        auto d = textMember(j, "delay", "fault");
        if (!d) return support::fail(d.error());
        auto dur = parseDuration(*d);
        if (!dur) return support::fail(dur.error());
        f.kind = Fault::Kind::Delay;
        f.delay = *dur;
        ++kinds;
    }
    if (j.find("state")) {
        auto st = textMember(j, "state", "fault");
        if (!st) return support::fail(st.error());
        f.kind = Fault::Kind::State;
        f.text = *st;
        ++kinds;
    }
    if (const Json* a = j.find("after")) {
        // Starts as the error and is replaced for an integer or a string only. An integer goes
        // through text so that afterKind checks it, and the string "502" works like the number.
        support::Result<Fault::Kind> k = support::fail("fault.after must be a status, \"reset\" or \"hang\"");
        if (auto n = std::get_if<std::int64_t>(&a->v)) k = afterKind(std::to_string(*n), f.status);
        else if (a->isString()) k = afterKind(a->string(), f.status);
        if (!k) return support::fail(k.error());
        f.kind = *k;
        ++kinds;
    }
    if (kinds != 1) return support::fail("a fault needs exactly one of status, reset, message, delay, state and after");
    if (auto ok = checkFits(f); !ok) return support::fail(ok.error());
    if (const Json* s = j.find("skip")) {
        auto n = std::get_if<std::int64_t>(&s->v);
        // The upper bound keeps the cast to int exact. "skip":2 equals "#3" in the flag form.
        if (!n || *n < 0 || *n > 1'000'000'000) return support::fail("fault.skip must be a whole number of at least 0");
        f.skip = static_cast<int>(*n);
    }
    auto match = textMember(j, "match", "fault");
    if (!match) return support::fail(match.error());
    f.match = *match;
    if (const Json* c = j.find("count")) {
        auto n = std::get_if<std::int64_t>(&c->v);
        if (!n || *n < 1 || *n > 1'000'000'000) return support::fail("fault.count must be a whole number of at least 1");
        f.count = static_cast<int>(*n);
    }
    return f;
}

// count must be at least 1, as both parsers ensure, because takeFrom removes a fault when its
// count reaches exactly 0.
void FaultBook::add(Fault f) {
    std::lock_guard lock(mu_);
    queues_[f.op].push_back(std::move(f));
}

// Runs with mu_ held by take. passed tells the two empty results apart: set, the call was let
// through and the search must end; unset, no fault in this queue counts for it.
std::optional<Fault> FaultBook::takeFrom(const std::string& queue, std::string_view body, bool& passed) {
    auto it = queues_.find(queue);
    if (it == queues_.end()) return std::nullopt;
    auto& q = it->second;
    // The first fault in queue order that this call counts for decides it.
    for (auto f = q.begin(); f != q.end(); ++f) {
        if (!f->match.empty() && body.find(f->match) == std::string_view::npos) continue;
        // With skip 2, two matching calls pass and the third is hit. A passed call leaves the
        // faults further back untouched.
        if (f->skip > 0) {
            --f->skip;
            passed = true;
            return std::nullopt;
        }
        // Copied first, because erase destroys the element. With count 2, the first hit leaves 1
        // and the second removes it.
        Fault hit = *f;
        if (--f->count == 0) q.erase(f);
        return hit;
    }
    return std::nullopt;
}

std::optional<Fault> FaultBook::take(std::string_view op, std::string_view body) {
    std::lock_guard lock(mu_);
    bool passed = false;
    // A call let through by its own queue must not be hit from "*", hence the test of passed. One
    // lock covers both searches.
    if (auto f = takeFrom(std::string(op), body, passed); f || passed) return f;
    if (op == "login") return std::nullopt;  // "*" stands for the controller operations only
    return takeFrom("*", body, passed);
}

void FaultBook::clear() {
    std::lock_guard lock(mu_);
    queues_.clear();
}

}  // namespace orvane::emulator

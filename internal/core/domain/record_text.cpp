/*
 * Turns domain records into brace-delimited text by appending to a string. A public call picks an
 * append overload by record type; that overload opens a Fields object, which writes names,
 * separators and braces, and hands it the members in order. Nested records and list elements go
 * back through append on the same string, so no text is built aside and copied in. The closing
 * brace comes from the Fields destructor, so a record's text is complete once its append has
 * returned.
 */
#include "internal/core/domain/record_text.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "internal/support/value_text.hpp"

namespace orvane::domain {
namespace {

// Builds "{Name:value Name:value}" in one string; nested records append in place. The
// brace or blank before a name goes with it in one run: lists print millions of these.
class Fields {
public:
    explicit Fields(std::string& out) : out_(out) {}
    // With no name written there is no opening brace yet, so both are added here. Otherwise the
    // closing one follows the last value; for a nested record that happens before the outer object
    // writes its next name.
    ~Fields() { out_.append(first_ ? "{}" : "}"); }
    // A copy would write a second closing brace to the same string.
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;

    // Returns the string itself so that the caller can put the value right after the colon. A
    // first name Key gives "{Key:", a following Name gives " Name:".
    std::string& name(std::string_view n) {
        char run[kMaxName + 2];
        // A name too long for the buffer is appended in pieces, with the same resulting text.
        if (n.size() > kMaxName) {
            out_ += first_ ? '{' : ' ';
            out_ += n;
            out_ += ':';
        } else {
            run[0] = first_ ? '{' : ' ';
            std::memcpy(run + 1, n.data(), n.size());
            run[n.size() + 1] = ':';
            out_.append(run, n.size() + 2);
        }
        first_ = false;
        return out_;
    }
    void text(std::string_view n, std::string_view v) { name(n) += v; }
    void integer(std::string_view n, std::int64_t v) {
        std::string& o = name(n);
        // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion
        // fits and its error code needs no check.
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        o.append(buf, r.ptr);
    }
    void boolean(std::string_view n, bool v) { name(n) += v ? "true" : "false"; }
    void real(std::string_view n, double v) { support::appendFloatText(name(n), v); }
    template <class T>
    void record(std::string_view n, const T& v);
    template <class T>
    void list(std::string_view n, const std::vector<T>& v);

private:
    static constexpr std::size_t kMaxName = 32;
    std::string& out_;
    bool first_ = true;
};

// Lets list treat strings like records. It and the declarations below must precede the templates:
// a call made inside a template finds overloads visible there or through the argument's namespace,
// and that second search does not look into an unnamed namespace.
void append(std::string& out, const std::string& s) { out += s; }
void append(std::string& out, const AppKey& v);
void append(std::string& out, const CloudletKey& v);
void append(std::string& out, const AppInstanceKey& v);
void append(std::string& out, const Flavor& v);
void append(std::string& out, const Location& v);
void append(std::string& out, const SecurityRule& v);
void append(std::string& out, const App& v);
void append(std::string& out, const AppInstance& v);
void append(std::string& out, const Cloudlet& v);

template <class T>
void Fields::record(std::string_view n, const T& v) {
    append(name(n), v);
}

// Elements are parted by one blank, without quotes: a and b give [a b], and an empty list gives
// [].
template <class T>
void Fields::list(std::string_view n, const std::vector<T>& v) {
    std::string& o = name(n);
    o += '[';
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) o += ' ';
        append(o, v[i]);
    }
    o += ']';
}

// Members are listed by hand here and in the overloads below, in the order of their declaration; a
// member added to a struct stays out of the text until it gets a line in its overload.
void append(std::string& out, const AppKey& v) {
    Fields f(out);
    f.text("Organization", v.Organization);
    f.text("Name", v.Name);
    f.text("Version", v.Version);
}

void append(std::string& out, const CloudletKey& v) {
    Fields f(out);
    f.text("Organization", v.Organization);
    f.text("Name", v.Name);
}

void append(std::string& out, const AppInstanceKey& v) {
    Fields f(out);
    f.text("Organization", v.Organization);
    f.text("Name", v.Name);
    f.record("CloudletKey", v.CloudletKey);
}

void append(std::string& out, const Flavor& v) {
    Fields f(out);
    f.text("Name", v.Name);
}

void append(std::string& out, const Location& v) {
    Fields f(out);
    f.real("Latitude", v.Latitude);
    f.real("Longitude", v.Longitude);
}

void append(std::string& out, const SecurityRule& v) {
    Fields f(out);
    f.integer("PortRangeMax", v.PortRangeMax);
    f.integer("PortRangeMin", v.PortRangeMin);
    f.text("Protocol", v.Protocol);
    f.text("RemoteCIDR", v.RemoteCIDR);
}

void append(std::string& out, const App& v) {
    Fields f(out);
    f.record("Key", v.Key);
    f.text("Deployment", v.Deployment);
    f.text("ImageType", v.ImageType);
    f.text("ImagePath", v.ImagePath);
    f.boolean("AllowServerless", v.AllowServerless);
    f.record("DefaultFlavor", v.DefaultFlavor);
    // The value has two possible writers, so the name is written first and both append to the
    // string it returns. An absent config shows as <nil>.
    std::string& sc = f.name("ServerlessConfig");
    if (v.ServerlessConfig)
        support::appendValueText(sc, *v.ServerlessConfig);
    else
        sc += "<nil>";
    f.text("DeploymentGenerator", v.DeploymentGenerator);
    f.text("DeploymentManifest", v.DeploymentManifest);
    f.list("RequiredOutboundConnections", v.RequiredOutboundConnections);
    f.list("Fields", v.Fields);
}

void append(std::string& out, const AppInstance& v) {
    Fields f(out);
    f.record("Key", v.Key);
    f.record("AppKey", v.AppKey);
    f.record("Flavor", v.Flavor);
    f.text("State", v.State);
    f.text("PowerState", v.PowerState);
    f.list("Fields", v.Fields);
}

void append(std::string& out, const Cloudlet& v) {
    Fields f(out);
    f.record("Key", v.Key);
    f.record("Location", v.Location);
    f.text("IpSupport", v.IpSupport);
    f.integer("NumDynamicIps", v.NumDynamicIps);
    f.text("State", v.State);
    f.record("Flavor", v.Flavor);
    f.text("PhysicalName", v.PhysicalName);
    f.text("Region", v.Region);
    f.text("NotifySrvAddr", v.NotifySrvAddr);
}

template <class T>
std::string render(const T& v) {
    std::string out;
    append(out, v);
    return out;
}

}  // namespace

// These add to the end of out and leave what it already holds.
void appendRecordText(std::string& out, const AppKey& v) { append(out, v); }
void appendRecordText(std::string& out, const CloudletKey& v) { append(out, v); }
void appendRecordText(std::string& out, const AppInstanceKey& v) { append(out, v); }
void appendRecordText(std::string& out, const Flavor& v) { append(out, v); }
void appendRecordText(std::string& out, const Location& v) { append(out, v); }
void appendRecordText(std::string& out, const SecurityRule& v) { append(out, v); }
void appendRecordText(std::string& out, const App& v) { append(out, v); }
void appendRecordText(std::string& out, const AppInstance& v) { append(out, v); }
void appendRecordText(std::string& out, const Cloudlet& v) { append(out, v); }

std::string recordText(const AppKey& v) { return render(v); }
std::string recordText(const CloudletKey& v) { return render(v); }
std::string recordText(const AppInstanceKey& v) { return render(v); }
std::string recordText(const Flavor& v) { return render(v); }
std::string recordText(const Location& v) { return render(v); }
std::string recordText(const SecurityRule& v) { return render(v); }
std::string recordText(const App& v) { return render(v); }
std::string recordText(const AppInstance& v) { return render(v); }
std::string recordText(const Cloudlet& v) { return render(v); }

}  // namespace orvane::domain

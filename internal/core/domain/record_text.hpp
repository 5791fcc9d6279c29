#pragma once
// The record text form: {Field:value ...}; the "ref" forms add a leading "&".

#include <string>

#include "internal/core/domain/types.hpp"

namespace orvane::domain {

std::string recordText(const AppKey& v);
std::string recordText(const CloudletKey& v);
std::string recordText(const AppInstanceKey& v);
std::string recordText(const Flavor& v);
std::string recordText(const Location& v);
std::string recordText(const SecurityRule& v);
std::string recordText(const App& v);
std::string recordText(const AppInstance& v);
std::string recordText(const Cloudlet& v);

// The same text appended to out, for lists that build many records' texts in one string.
void appendRecordText(std::string& out, const AppKey& v);
void appendRecordText(std::string& out, const CloudletKey& v);
void appendRecordText(std::string& out, const AppInstanceKey& v);
void appendRecordText(std::string& out, const Flavor& v);
void appendRecordText(std::string& out, const Location& v);
void appendRecordText(std::string& out, const SecurityRule& v);
void appendRecordText(std::string& out, const App& v);
void appendRecordText(std::string& out, const AppInstance& v);
void appendRecordText(std::string& out, const Cloudlet& v);

template <class T>
std::string recordTextRef(const T& v) {
    return "&" + recordText(v);
}

}  // namespace orvane::domain

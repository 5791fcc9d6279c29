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

template <class T>
std::string recordTextRef(const T& v) {
    return "&" + recordText(v);
}

}  // namespace orvane::domain

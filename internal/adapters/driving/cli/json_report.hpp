#pragma once
// --output json of apply and destroy: for the run, standard output is standard error, so every
// line the run prints goes there; at the end the plan and the report come out on standard
// output as one document.

#include <optional>
#include <string>
#include <vector>

#include "internal/core/apply/destroy.hpp"
#include "internal/core/apply/types.hpp"

namespace orvane::cli {

class JsonReport {
public:
    explicit JsonReport(bool on);
    ~JsonReport();
    JsonReport(const JsonReport&) = delete;
    JsonReport& operator=(const JsonReport&) = delete;

    bool on() const { return saved_ >= 0; }

    void plan(const apply::DeploymentPlan& plan, const std::vector<std::string>& warnings);
    void plan(const apply::DestroyPlan& plan);
    void result(const apply::ExecutionResult& result);
    void result(const apply::DestroyResult& result);

    // Gives standard output back and writes the document, when there is a plan to show: a run
    // that failed before it has only its error line.
    void finish();

private:
    void restore();
    int saved_ = -1;
    bool changes_ = false;
    std::string plan_, result_;  // compact JSON
};

}  // namespace orvane::cli

// Captures every report (fatal or warning) instead of showing a box. While a capture is
// alive, fatal reports return to their caller, as under the developer override.
#pragma once

#include <string>
#include <vector>

#include "base/report.h"

struct CapturedReport {
    TackReportKind kind;
    std::string text;
};

class ReportCapture {
public:
    ReportCapture();
    ~ReportCapture();
    const std::vector<CapturedReport> &reports() const;
    // Texts of the fatal reports, in order.
    std::vector<std::string> fatals() const;
    std::vector<std::string> warnings() const;
    void clear();
};

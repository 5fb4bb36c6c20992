/*
 * Collects reports in one list shared by every ReportCapture: the constructor empties it and
 * installs the sink, the destructor passes a null sink in its place.
 */
#include "support/report_capture.h"

namespace {

std::vector<CapturedReport> captured;

int captureSink(TackReportKind kind, const char *text) {
    // The text is copied into a std::string, so the caller's buffer may be reused.
    captured.push_back({kind, text});
    return 1;
}

} // namespace

ReportCapture::ReportCapture() {
    captured.clear();
    tackSetReportSink(captureSink);
}

ReportCapture::~ReportCapture() { tackSetReportSink(nullptr); }

const std::vector<CapturedReport> &ReportCapture::reports() const { return captured; }

std::vector<std::string> ReportCapture::fatals() const {
    std::vector<std::string> out;
    for (const auto &r : captured)
        if (r.kind == TACK_REPORT_FATAL) out.push_back(r.text);
    return out;
}

std::vector<std::string> ReportCapture::warnings() const {
    std::vector<std::string> out;
    for (const auto &r : captured)
        if (r.kind == TACK_REPORT_WARNING) out.push_back(r.text);
    return out;
}

void ReportCapture::clear() { captured.clear(); }

// The program of the web page: the demo, started by the page's Run, or one still when the
// page's address asks for it (?still=ROW&size=WxH): that row rendered on a fixed clock as
// the capture renders it, shown alone on the canvas, and the document's title set to
// "still ready" (or to the error's text) for whoever waits on it.
#include <cstdio>
#include <cstdlib>

#include "base/report.h"
#include "base/window.h"
#include "platform/web/page.h"
#include "shell/app.h"
#include "tools/capture/offscreen.h"

namespace {

// The still's reports end it with their text as the title: nobody is there to close a box.
int reportToTitle(TackReportKind kind, const char *text) {
    if (kind != TACK_REPORT_FATAL) return 0;
    webPageSetTitle(text);
    std::fprintf(stderr, "%s\n", text);
    std::exit(1);
}

int runStill(double row, int width, int height) {
    if (!capture_start(width, height, ASPECT_16_9, nullptr)) {
        webPageSetTitle("still: could not start the show");
        return 1;
    }
    tackSetReportSink(reportToTitle);
    unsigned error = capture_render(row);
    if (error != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "still: GL error 0x%04X", error);
        webPageSetTitle(text);
        return 1;
    }
    tackSwap();
    webPageSetTitle("still ready");
    return 0;
}

} // namespace

int main() {
    double row = 0;
    int width = 0, height = 0;
    char error[256];
    if (webPageStill(&row, &width, &height, error)) {
        if (error[0]) {
            webPageSetTitle(error);
            return 1;
        }
        return runStill(row, width, height);
    }
    // The program's end, said so to the page: main returns into the browser's event loop
    // once it has waited for a frame, so its value would go nowhere.
    std::exit(tackRunProgram());
}

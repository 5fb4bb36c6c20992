// The page's side of the platform, through the object the page's script puts at Module.page.
#include "platform/web/page.h"

#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Connects C++ to the page's script: the EM_JS bodies run as JavaScript, and the webPage functions
// wrap them in C++ types. Waiting for a frame, a message box, a sleep or late files goes through
// Asyncify, which suspends the C++ stack until wakeUp is called, so the browser keeps running
// meanwhile. The other calls return at once. webPageStill reads its settings from the page's query
// string.
EM_JS(void, web_page_show_canvas, (int width, int height), { Module.page.showCanvas(width, height); });
EM_JS(int, web_page_mode_width, (), { return Module.page.modeSize()[0]; });
EM_JS(int, web_page_mode_height, (), { return Module.page.modeSize()[1]; });
EM_JS(void, web_page_show_cursor, (int show), { Module.page.showCursor(!!show); });
EM_JS(void, web_page_wait_frame, (), {
    Asyncify.handleSleep(function(wakeUp) { requestAnimationFrame(function() { wakeUp(); }); });
});
EM_JS(void, web_page_message_box, (const char *text, const char *caption, int error), {
    var t = UTF8ToString(text), c = UTF8ToString(caption);
    Asyncify.handleSleep(function(wakeUp) { Module.page.messageBox(t, c, !!error).then(function() { wakeUp(); }); });
});
EM_JS(void, web_page_sleep, (int milliseconds), {
    Asyncify.handleSleep(function(wakeUp) { Module.page.sleep(milliseconds).then(function() { wakeUp(); }); });
});
EM_JS(void, web_page_wake, (), { Module.page.wake(); });
// Each late file as the page fetched it: written at its path, or left out when its download
// failed (the page says so); 0 when the wait was ended.
EM_JS(int, web_page_late_files, (), {
    return Asyncify.handleSleep(function(wakeUp) {
        Module.page.lateFiles().then(function(files) {
            if (!files) return wakeUp(0);
            files.forEach(function(file) {
                // canOwn lets the file system keep the array itself instead of a copy, so the page
                // must not change it afterwards.
                if (file.data) FS.writeFile(file.path, file.data, {canOwn: true});
            });
            // Resumes only after the writes above, so C++ finds the files in place.
            wakeUp(1);
        });
    });
});
EM_JS(int, web_page_take_escape, (), { return Module.page.takeEscape() ? 1 : 0; });
// Three answers in one int: -1 for no choices yet, otherwise 0 or 1.
EM_JS(int, web_page_choice_fullscreen, (), { var c = Module.page.choices(); return !c ? -1 : c.fullscreen ? 1 : 0; });
// Null means the name is absent, which differs from present but empty. The text is allocated with
// malloc, and the caller frees it.
EM_JS(char *, web_page_query, (const char *name), {
    var value = new URLSearchParams(location.search).get(UTF8ToString(name));
    if (value === null) return 0;
    var bytes = lengthBytesUTF8(value) + 1;
    var out = _malloc(bytes);
    stringToUTF8(value, out, bytes);
    return out;
});
EM_JS(void, web_page_set_title, (const char *title), { document.title = UTF8ToString(title); });

void webPageShowCanvas(int width, int height) { web_page_show_canvas(width, height); }
void webPageModeSize(int *width, int *height) {
    *width = web_page_mode_width();
    *height = web_page_mode_height();
}
void webPageShowCursor(bool show) { web_page_show_cursor(show); }
void webPageWaitFrame() { web_page_wait_frame(); }
void webPageMessageBox(const char *text, const char *caption, bool error) {
    web_page_message_box(text, caption, error);
}
void webPageSleep(unsigned milliseconds) { web_page_sleep(static_cast<int>(milliseconds)); }
void webPageWake() { web_page_wake(); }
bool webPageLateFiles() { return web_page_late_files() != 0; }
bool webPageTakeEscape() { return web_page_take_escape() != 0; }

// When there are no choices, *fullscreen keeps its value.
bool webPageChoices(bool *fullscreen) {
    int chosen = web_page_choice_fullscreen();
    if (chosen < 0) return false;
    *fullscreen = chosen != 0;
    return true;
}

namespace {

// A whole number in [low, high] that is all of text.
bool wholeNumber(const char *text, long low, long high, long *value) {
    if (!text || !*text) return false;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    // Stopping before the terminator refuses "12a". A number too large for long comes back as the
    // largest long, which the range test refuses.
    if (*end != 0 || v < low || v > high) return false;
    *value = v;
    return true;
}

} // namespace

// False means only that no still was asked for, and then nothing is written. A malformed request
// returns true with a message in error, so the caller must check both.
bool webPageStill(double *row, int *width, int *height, char error[256]) {
    char *rowText = web_page_query("still");
    if (!rowText) return false;
    char *sizeText = web_page_query("size");
    error[0] = 0;
    long r = 0, w = 0, h = 0;
    if (!wholeNumber(rowText, 0, 1000000, &r)) std::snprintf(error, 256, "still: bad row \"%s\"", rowText);
    if (!error[0]) {
        const char *x = sizeText ? std::strchr(sizeText, 'x') : nullptr;
        char first[16] = {};
        // The array starts zeroed, so the copy ends in a terminator: "640x480" gives "640".
        // Sixteen characters or more before the x leave it empty, which wholeNumber refuses.
        if (x && x - sizeText < static_cast<long>(sizeof first)) std::memcpy(first, sizeText, x - sizeText);
        if (!x || !wholeNumber(first, 16, 8192, &w) || !wholeNumber(x + 1, 16, 8192, &h))
            std::snprintf(error, 256, "still: bad size \"%s\" (WxH, 16 to 8192 each)", sizeText ? sizeText : "");
    }
    // Freed only now because the messages quote both texts; free accepts the null of a missing
    // size.
    std::free(rowText);
    std::free(sizeText);
    *row = static_cast<double>(r);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

void webPageSetTitle(const char *title) { web_page_set_title(title); }

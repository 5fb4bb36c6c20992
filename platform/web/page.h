// What the platform asks of the page around the canvas (platform/web/shell.js): its size
// for the picture, the visitor's choices, message boxes, and handing control to the browser
// until the next animation frame. Code above the platform reaches the page through these
// too (the set-up dialog's choices, the still entry).
#pragma once

// Shows the canvas at width x height CSS pixels (one per canvas pixel).
void webPageShowCanvas(int width, int height);
// The size the page gives the picture: the screen's in full screen, the page's otherwise.
void webPageModeSize(int *width, int *height);
void webPageShowCursor(bool show);
// Returns once the browser has shown what was drawn and the next animation frame is due.
void webPageWaitFrame();
// Shows the text in a box on the page and returns when it is closed.
void webPageMessageBox(const char *text, const char *caption, bool error);
// The visitor's choices on the page: 0, 1, 2 for 4:3, 16:10, 16:9, and full screen or not;
// false when the page has none (Run was not pressed).
bool webPageChoices(int *aspect, bool *fullscreen);
// The still the address asks for (?still=ROW&size=WxH): false when it asks for none. A
// malformed request is reported through error (a text of 256 bytes) and returns true.
bool webPageStill(double *row, int *width, int *height, char error[256]);
// Sets the document's title (the still's "still ready", or an error's text).
void webPageSetTitle(const char *title);

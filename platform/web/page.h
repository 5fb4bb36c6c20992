// What the platform asks of the page around the canvas (platform/web/shell.js): its size
// for the picture, the visitor's choices, message boxes, and handing control to the browser
// until the next animation frame, a time or a download. Code above the platform reaches the
// page through these too (the set-up dialog's choices, the still entry).
#pragma once

// Gives the canvas a picture of width x height pixels. The page shows it at the largest
// 16:9 box of the page area (or the screen) that holds it, centred, and keeps it so as they
// change; a still is shown at width x height CSS pixels at the top left.
void webPageShowCanvas(int width, int height);
// The picture's size in canvas pixels: the largest 16:9 size in whole 16 x 9 steps that the
// page area (the screen in full screen) holds in device pixels, within 640 x 360 to 1920 x 1080.
void webPageModeSize(int *width, int *height);
void webPageShowCursor(bool show);
// Returns once the browser has shown what was drawn and the next animation frame is due.
void webPageWaitFrame();
// Shows the text in a box on the page and returns when it is closed.
void webPageMessageBox(const char *text, const char *caption, bool error);
// Waits `milliseconds`, or less once webPageWake is called.
void webPageSleep(unsigned milliseconds);
// Ends the waits of webPageSleep and webPageLateFiles at once (the visitor ended the show).
void webPageWake();
// Waits until the files the page fetches while the program loads (the soundtrack) have
// arrived and are in the program's file system; false when webPageWake ended the wait. A
// failed download leaves its file missing and is said on the page.
bool webPageLateFiles();
// The page's word on an Escape key: true when it was the browser's, leaving full screen (the
// show goes on in the page), false when it is the show's.
bool webPageTakeEscape();
// The visitor's choice on the page: full screen or in the page; false when the page has none
// (Run was not pressed).
bool webPageChoices(bool *fullscreen);
// The still the address asks for (?still=ROW&size=WxH): false when it asks for none. A
// malformed request is reported through error (a text of 256 bytes) and returns true.
bool webPageStill(double *row, int *width, int *height, char error[256]);
// Sets the document's title (the still's "still ready", or an error's text).
void webPageSetTitle(const char *title);

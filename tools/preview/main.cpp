// meridel-preview: the show in a window with the music, for authoring. Edit a track source
// in content/tracks/ or a shader in data/, save, and the running show takes it up between
// two frames without losing the row or the music; or edit the tracks in its own editor
// (Tab) and save them from there. See tools/README.md.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/loading.h"
#include "base/report.h"
#include "base/window.h"
#include "engine/gl/extensions.h"
#include "engine/gl/heap.h"
#include "engine/gl/render_state.h"
#include "platform/platform.h"
#include "shell/loading_bar.h"
#include "show/show.h"
#include "sync/track.h"
#include "sync/rows.h"
#include "timing/music.h"
#include "timing/show_tracks.h"
#include "tools/capture/capture.h"
#include "tools/capture/offscreen.h"
#include "tools/preview/editor.h"
#include "tools/preview/preview.h"

namespace {

constexpr const char *TRACKS_DIR = "content/tracks";
constexpr const char *DATA_DIR = "data";
constexpr const char *SECTIONS_FILE = "content/music/sections.txt";
// Keys beyond the demo's, with the desktop system's codes.
constexpr uintptr_t KEY_L = 'L', KEY_R = 'R', KEY_O = 'O';
constexpr uintptr_t KEY_OPEN_BRACKET = 0xDB, KEY_CLOSE_BRACKET = 0xDD;
constexpr int KEY_QUEUE = 256; // keys and typed characters between two turns of the loop
// The frame time on the overlay is the mean over this many seconds.
constexpr double FRAME_TIME_WINDOW = 0.5;
// While nothing moves, the loop looks for keys and saved files this often, and presents the
// kept picture again this often (a window that was covered gets its picture back).
constexpr int IDLE_SLEEP_MS = 10;
constexpr double IDLE_REDRAW = 0.5;
constexpr uint32_t LOOP_POLL_MS = 1;
constexpr uint32_t COLOUR_STATUS = 0xFFFFFF, COLOUR_OK = 0x9BE89B, COLOUR_WARNING = 0xF0D070,
                   COLOUR_ERROR = 0xFF7070, COLOUR_KEYS = 0xA0A0A0;
constexpr const char *KEYS_HELP =
    "Space pause  PgUp/PgDn/Up/Down seek  L loop  [ ] section  R reload  O overlay  Tab editor  Esc quit";
constexpr const char *EDITOR_KEYS_HELP =
    "arrows move  0-9 Enter key  Del  I type  Shift mark  ^C ^X ^V  Alt-Up/Down  *N +N  ^Z ^Y  ^S save  / find";

// A key or a typed character, with the modifiers held.
struct KeyMessage {
    uint32_t message;
    uintptr_t code;
    intptr_t flags;
};

// Written by the window procedure, read by the loop.
struct Input {
    bool quit;
    KeyMessage keys[KEY_QUEUE];
    int keyCount;
};
Input input;

// The loop, kept by its own thread: a frame takes a while on a software renderer, and a loop
// that the frames kept would play on into the next pattern for as long as a frame lasts. The
// thread looks at the row every millisecond and seeks back the moment the end is heard (the
// music clock takes seeks from any thread), so no more than the sound already handed to the
// device, some 23 ms, plays past it. Written by the loop (main thread), read by the thread.
struct Loop {
    std::atomic<bool> on{false}, stop{false};
    std::atomic<int32_t> start{0};
    std::thread thread; // started and joined by the main thread
};
Loop loop;

void keep_loop() {
    while (!loop.stop.load()) {
        if (loop.on.load() && music_is_playing(musicStream)) {
            int32_t start = loop.start.load();
            double row = music_row(musicStream);
            if (row >= start + ROWS_PER_PATTERN || row < start) music_seek(musicStream, start);
        }
        platSleep(LOOP_POLL_MS);
    }
}

// Ends the loop's thread; also run when the process ends otherwise (a fatal report), so that the
// thread never seeks a music clock that is being taken down.
void stop_loop_thread() {
    loop.stop.store(true);
    if (loop.thread.joinable() && loop.thread.get_id() != std::this_thread::get_id()) loop.thread.join();
}

// The preview's own state, written by the loop.
struct Preview {
    PreviewOptions options;
    PlatWindow *window;
    PlatContext *context;
    std::vector<MusicSection> sections;
    FileWatch watch;
    bool overlayShown;
    std::string message;
    uint32_t messageColour;
    bool messageShown; // drawn once; the next message starts the line afresh
    // Errors not mended yet, each until a reload of its source succeeds: the tracks' first
    // error, and one per program that kept its old one.
    std::string trackError;
    std::vector<std::pair<std::string, std::string>> programErrors;
    bool stillWanted;
    int stillCount;
    double frameMs;          // mean over the last window
    double windowStart, windowMs;
    int windowFrames;
    bool changed;        // something to show that the last frame did not
    double lastRow, lastFrameAt;
    // The track editor and what it asks before it goes on: Escape or R with unsaved edits, a
    // save over a source that changed on disk. The same key again confirms, any other cancels.
    TrackEditor editor;
    EditorState editorState;
    uintptr_t confirming;
    bool sourcesChanged; // a source changed on disk while edits were unsaved
    double editorMs, editorWindowMs;
    int editorFrames;
};
Preview preview;

intptr_t preview_window_proc(PlatWindow *window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == PLAT_WM_DESTROY) input.quit = true;
    if ((message == PLAT_WM_KEYDOWN || message == PLAT_WM_CHAR) && input.keyCount < KEY_QUEUE)
        input.keys[input.keyCount++] = {message, wparam, lparam};
    return platDefWindowProc(window, message, wparam, lparam);
}

std::string clock_text() {
    std::time_t now = std::time(nullptr);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", std::localtime(&now));
    return text;
}

// Shows a message on the overlay (where its colour tells an error) and prints it with a tag.
// Messages of one turn of the loop (R reloads tracks and shaders) share the line; the worst
// colour wins.
void say(const char *tag, const std::string &text, uint32_t colour) {
    if (preview.messageShown || preview.message.empty()) {
        preview.message = clock_text() + "  " + text;
        preview.messageColour = colour;
    } else {
        preview.message += "  |  " + text;
        if (colour == COLOUR_ERROR || (colour == COLOUR_WARNING && preview.messageColour == COLOUR_OK))
            preview.messageColour = colour;
    }
    preview.messageShown = false;
    preview.changed = true;
    std::printf("%s%s\n", tag, text.c_str());
    std::fflush(stdout);
}

std::string joined(const std::vector<std::string> &names) {
    std::string text;
    for (const std::string &name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Says what a reload did: its first error; else what changed (and how long it took), with
// the first warning.
void say_result(const char *what, const ReloadResult &result, bool all, double seconds) {
    for (size_t i = 1; i < result.errors.size(); i++) std::printf("error: %s\n", result.errors[i].c_str());
    if (!result.errors.empty()) {
        std::string more = result.errors.size() > 1 ? " (+" + std::to_string(result.errors.size() - 1) + " more)" : "";
        say("error: ", result.errors[0] + more, COLOUR_ERROR);
        return;
    }
    for (size_t i = 1; i < result.warnings.size(); i++) std::printf("warning: %s\n", result.warnings[i].c_str());
    std::string text = std::string(what) + ": ";
    if (result.changed.empty()) text += "no change";
    else if (all) text += "all " + std::to_string(result.changed.size()) + " reloaded";
    else text += joined(result.changed) + " reloaded";
    char took[32];
    std::snprintf(took, sizeof took, " in %.0f ms", seconds * 1000.0);
    if (!result.changed.empty()) text += took;
    if (result.warnings.empty()) {
        say("", text, COLOUR_OK);
        return;
    }
    std::printf("%s\n", text.c_str());
    say("warning: ", result.warnings[0], COLOUR_WARNING);
}

void print_watched_track() {
    const std::string &name = preview.options.printTrack;
    if (name.empty()) return;
    for (int i = 0; i < SHOW_TRACK_COUNT; i++)
        if (name == showTrackTable[i].name) {
            double row = music_row(musicStream);
            std::printf("value %s %.3f %.9g frame_ms %.1f editor_ms %.2f\n", name.c_str(), row,
                        sync_float(showTracks[i], row), preview.frameMs, preview.editorMs);
            std::fflush(stdout);
        }
}

// The editor reads the sources afresh: at the start and after each change from outside that
// left no edit unsaved. The cursor and the filter stay.
void load_editor() {
    std::vector<EditSource> sources;
    std::vector<std::string> names;
    for (int i = 0; i < SHOW_TRACK_COUNT; i++) names.push_back(showTrackTable[i].name);
    std::string error;
    if (!editor_read_sources(TRACKS_DIR, &sources, &error) || !editor_load(&preview.editor, names, sources, &error))
        preview.editor = TrackEditor();
    preview.sourcesChanged = false;
}

void take_up_tracks() {
    double started = platSeconds();
    ReloadResult result = reload_tracks(TRACKS_DIR);
    load_editor();
    preview.trackError = result.errors.empty() ? "" : result.errors[0];
    if (preview.frameMs == 0 && result.errors.empty() && !result.changed.empty()) {
        // At the start: the sources say more than data/, which the demo plays.
        say("", "the sources differ from data/ in " + joined(result.changed) +
                    " (meridel-trackc compile writes them for the demo)", COLOUR_WARNING);
    } else {
        say_result("tracks", result, false, platSeconds() - started);
    }
    // At the start the value follows the first frame, with its frame time.
    if (preview.frameMs > 0) print_watched_track();
    preview.stillWanted = true;
}

void take_up_shaders(const std::vector<std::string> &files) {
    double started = platSeconds();
    ReloadResult result = reload_shaders(files);
    auto &errors = preview.programErrors;
    for (const std::string &name : result.changed)
        std::erase_if(errors, [&](const auto &error) { return error.first == name; });
    for (size_t i = 0; i < result.failed.size() && i < result.errors.size(); i++) {
        std::erase_if(errors, [&](const auto &error) { return error.first == result.failed[i]; });
        errors.push_back({result.failed[i], result.errors[i]});
    }
    say_result("shaders", result, files.empty(), platSeconds() - started);
    preview.stillWanted = true;
}

bool ends_with(const std::string &text, const char *tail) {
    size_t length = std::char_traits<char>::length(tail);
    return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

// Takes up the files saved since the last frame.
void apply_changed_files() {
    std::vector<std::string> shaders;
    bool tracks = false;
    for (const std::string &path : watch_poll(&preview.watch)) {
        if (ends_with(path, ".tracks")) tracks = true;
        else if (ends_with(path, ".vs") || ends_with(path, ".fs")) shaders.push_back(path);
    }
    // The editor's own save (or a save it put back) leaves the sources as the editor holds them.
    const TrackEditor &editor = preview.editor;
    if (tracks && editor.loaded && editor_changed_on_disk(editor).empty()) {
        std::string text;
        std::vector<EditSource> sources;
        tracks = !editor_read_sources(TRACKS_DIR, &sources, &text) || sources.size() != editor.sources.size();
    }
    if (tracks && editor.loaded && !editor_unsaved(editor).empty()) {
        // Taking the change up would drop the edits: the author chooses.
        std::vector<std::string> changed = editor_changed_on_disk(editor);
        preview.sourcesChanged = true;
        say("warning: ", joined(changed) + " changed on disk while " + std::to_string(editor_unsaved(editor).size()) +
                             " tracks have unsaved edits: Ctrl-S asks before writing over it, R drops the edits",
            COLOUR_WARNING);
        tracks = false;
    }
    if (tracks) take_up_tracks();
    if (!shaders.empty()) take_up_shaders(shaders);
}

int32_t whole_row() { return static_cast<int32_t>(std::floor(music_row(musicStream))); }

void seek_to(int32_t row) {
    // A loop follows the seek to the pattern it lands in. Its start moves first: the other way
    // round, the loop's thread could see the new row against the old pattern in between and
    // send the music back there.
    if (loop.on.load()) loop.start.store(std::max(0, row) / ROWS_PER_PATTERN * ROWS_PER_PATTERN);
    music_seek(musicStream, row);
}

// The show's tracks take up the editor's keys.
void push_editor_tracks() {
    for (size_t i = 0; i < preview.editor.tracks.size(); i++) {
        std::vector<TrackcKey> keys;
        for (const EditKey &key : preview.editor.tracks[i].keys) keys.push_back({key.row, key.value, key.interpolation});
        bool changed = false;
        if (!set_show_track(static_cast<int>(i), keys, &changed))
            say("error: ", "out of memory for the keys of " + preview.editor.tracks[i].name, COLOUR_ERROR);
    }
    if (preview.frameMs > 0) print_watched_track();
    preview.stillWanted = true;
}

int32_t last_row() {
    return preview.sections.empty() ? INT32_MAX / 2 : std::max(0, preview.sections.back().endRow - 1);
}

void save_edits(bool overwrite) {
    std::vector<std::string> files;
    std::string message;
    switch (editor_save(&preview.editor, overwrite, &files, &message)) {
    case EDIT_SAVED:
        preview.sourcesChanged = false;
        say("", "saved " + message, COLOUR_OK);
        break;
    case EDIT_NOTHING_TO_SAVE: say("", message, COLOUR_OK); break;
    case EDIT_CHANGED_ON_DISK:
        preview.confirming = 'S';
        say("warning: ", message + " changed on disk since it was read: Ctrl-S again writes the edits over it, "
                                   "R drops them and reads it",
            COLOUR_WARNING);
        break;
    case EDIT_SAVE_FAILED: say("error: ", message + "; no source was changed", COLOUR_ERROR); break;
    }
}

// Quitting keeps unsaved edits in files beside their sources, named on the terminal; false
// (and the preview goes on) when they cannot be written.
bool keep_unsaved_edits() {
    if (editor_unsaved(preview.editor).empty()) return true;
    std::vector<std::string> files;
    std::string error;
    if (!editor_write_recovery(preview.editor, &files, &error)) {
        say("error: ", "the unsaved edits cannot be kept: " + error, COLOUR_ERROR);
        return false;
    }
    for (const std::string &file : files) std::printf("unsaved edits kept in %s\n", file.c_str());
    std::fflush(stdout);
    return true;
}

// Keys that would drop unsaved edits (Escape, R) ask first; the same key again goes on.
bool confirmed(uintptr_t key, const std::string &what) {
    if (editor_unsaved(preview.editor).empty() || preview.confirming == key) return true;
    preview.confirming = key;
    say("warning: ", std::to_string(editor_unsaved(preview.editor).size()) + " tracks have unsaved edits: Ctrl-S saves, " +
                         what,
        COLOUR_WARNING);
    return false;
}

void apply_key(const KeyMessage &message) {
    preview.changed = true;
    uintptr_t key = message.message == PLAT_WM_KEYDOWN ? message.code : 0;
    EditorPress press = {static_cast<uint32_t>(key), message.message == PLAT_WM_CHAR ? static_cast<char>(message.code) : '\0',
                         (message.flags & PLAT_KEY_SHIFT) != 0, (message.flags & PLAT_KEY_CONTROL) != 0,
                         (message.flags & PLAT_KEY_ALT) != 0};
    if (message.message == PLAT_WM_KEYDOWN && key == 0) return; // a key without a code of its own
    uintptr_t confirming = preview.confirming;
    if (message.message == PLAT_WM_KEYDOWN) preview.confirming = 0;
    EditorReply reply = editor_press(&preview.editorState, &preview.editor, press, whole_row(), last_row());
    if (reply.handled) {
        if (reply.seek) seek_to(reply.row);
        if (reply.edited) push_editor_tracks();
        if (!reply.message.empty()) say(reply.refused ? "refused: " : "", reply.message, reply.refused ? COLOUR_ERROR : COLOUR_OK);
        if (reply.request == EDITOR_SAVE) save_edits(confirming == 'S');
        return;
    }
    if (message.message != PLAT_WM_KEYDOWN || press.ctrl) return;
    preview.confirming = confirming;
    if (key != PLAT_VK_ESCAPE && key != KEY_R) preview.confirming = 0;
    switch (key) {
    case PLAT_VK_ESCAPE:
        if (!confirmed(key, "Escape again quits and keeps them beside their sources")) break;
        if (keep_unsaved_edits()) input.quit = true;
        break;
    case PLAT_VK_SPACE: music_pause(musicStream, music_is_playing(musicStream)); break;
    case PLAT_VK_PRIOR: seek_to(whole_row() - 16); break;
    case PLAT_VK_NEXT: seek_to(whole_row() + 16); break;
    case PLAT_VK_UP: seek_to(whole_row() - 1); break;
    case PLAT_VK_DOWN: seek_to(whole_row() + 1); break;
    case KEY_OPEN_BRACKET: seek_to(section_jump(preview.sections, music_row(musicStream), -1)); break;
    case KEY_CLOSE_BRACKET: seek_to(section_jump(preview.sections, music_row(musicStream), 1)); break;
    case KEY_L:
        loop.start.store(std::max(0, whole_row()) / ROWS_PER_PATTERN * ROWS_PER_PATTERN);
        loop.on.store(!loop.on.load());
        break;
    case KEY_R:
        if (!confirmed(key, "R again drops them and reads the sources")) break;
        preview.confirming = 0;
        take_up_tracks();
        take_up_shaders({});
        break;
    case KEY_O: preview.overlayShown = !preview.overlayShown; break;
    default: break;
    }
}

std::string status_text(double row) {
    char text[256];
    int32_t whole = static_cast<int32_t>(std::floor(row));
    int section = section_at(preview.sections, row);
    std::string state = music_is_playing(musicStream) ? "" : "  paused";
    if (loop.on.load())
        state += "  loop " + std::to_string(loop.start.load() / ROWS_PER_PATTERN) + ":00-" +
                 std::to_string(loop.start.load() / ROWS_PER_PATTERN) + ":63";
    size_t unsaved = editor_unsaved(preview.editor).size();
    if (unsaved > 0) state += "  " + std::to_string(unsaved) + " unsaved";
    std::snprintf(text, sizeof text, "row %d  %d:%02d  %s%s  |  %.0f ms/frame  %.1f fps", whole,
                  whole / ROWS_PER_PATTERN, whole % ROWS_PER_PATTERN,
                  section >= 0 ? preview.sections[section].name.c_str() : "-", state.c_str(), preview.frameMs,
                  preview.frameMs > 0 ? 1000.0 / preview.frameMs : 0.0);
    std::string line = text;
    if (preview.editorState.shown) {
        std::snprintf(text, sizeof text, "  |  editor %.2f ms", preview.editorMs);
        line += text;
    }
    return line;
}

void save_still() {
    std::vector<uint8_t> pixels;
    capture_read(&pixels);
    char path[4096];
    std::snprintf(path, sizeof path, "%s/still-%03d.png", preview.options.stills.c_str(), preview.stillCount++);
    if (write_png(path, renderWidth, renderHeight, pixels.data())) std::printf("still %s\n", path);
    else std::printf("error: %s cannot be written\n", path);
    std::fflush(stdout);
}

void count_frame_time(double started) {
    double now = platSeconds();
    preview.windowMs += (now - started) * 1000.0;
    preview.windowFrames++;
    if (now - preview.windowStart >= FRAME_TIME_WINDOW || preview.frameMs == 0) {
        preview.frameMs = preview.windowMs / preview.windowFrames;
        preview.windowStart = now;
        preview.windowMs = 0;
        preview.windowFrames = 0;
    }
}

// The picture of the last frame without the overlay, so that a still can be shown again
// (a window uncovered while paused) for the cost of one textured quad instead of a frame.
GLuint keptPicture = 0;

void keep_picture() {
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    if (keptPicture == 0) {
        glGenTextures(1, &keptPicture);
        glBindTexture(GL_TEXTURE_2D, keptPicture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, renderWidth, renderHeight, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, keptPicture);
    glReadBuffer(GL_BACK);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, renderWidth, renderHeight);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glActiveTextureARB(static_cast<GLenum>(unit));
}

// The errors still standing that the message line does not show already.
std::string outstanding_errors() {
    std::vector<std::string> errors;
    if (!preview.trackError.empty()) errors.push_back(preview.trackError);
    for (const auto &error : preview.programErrors) errors.push_back(error.second);
    std::string text;
    for (const std::string &error : errors)
        if (preview.message.find(error) == std::string::npos) text += (text.empty() ? "" : "  |  ") + error;
    return text.empty() ? "" : "still broken: " + text;
}

// The editor over the picture. Its time on the overlay is the loop's own (laying the grid out
// and handing it to GL); waiting for the renderer to measure the rest would cost a frame more
// than the editor itself on a software renderer.
void draw_editor(double row) {
    if (!preview.editorState.shown) return;
    double started = platSeconds();
    editor_view_draw(&preview.editorState, preview.editor, row, renderWidth, renderHeight);
    preview.editorWindowMs += (platSeconds() - started) * 1000.0;
    if (++preview.editorFrames >= 10 || preview.editorMs == 0) {
        preview.editorMs = preview.editorWindowMs / preview.editorFrames;
        preview.editorWindowMs = 0;
        preview.editorFrames = 0;
    }
}

void present_with_overlay(double row) {
    draw_editor(row);
    if (preview.overlayShown) {
        overlay_set_line(0, status_text(row), COLOUR_STATUS);
        overlay_set_line(1, preview.message, preview.messageColour);
        overlay_set_line(2, outstanding_errors(), COLOUR_ERROR);
        overlay_set_line(3, preview.editorState.shown ? EDITOR_KEYS_HELP : KEYS_HELP, COLOUR_KEYS);
        overlay_draw(renderWidth, renderHeight);
    }
    preview.messageShown = true;
    glFinish();
    tackSwap();
}

void present_kept_picture() {
    begin_plain_draw(renderWidth, renderHeight, false);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, keptPicture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    tackFullscreenQuad();
    end_plain_draw();
    present_with_overlay(preview.lastRow);
    preview.lastFrameAt = platSeconds();
}

void frame() {
    double started = platSeconds();
    preview.changed = false;
    double row = music_row(musicStream);
    render_frame(pattern_position(row), row);
    fade_logo_at(row);
    if (preview.stillWanted && !preview.options.stills.empty()) save_still();
    preview.stillWanted = false;
    if (!music_is_playing(musicStream)) keep_picture(); // only a still is shown again
    present_with_overlay(row);
    // A sound output lost meanwhile is reported as in the demo, and ends the preview.
    music_update();
    count_frame_time(started);
    preview.lastRow = row;
    preview.lastFrameAt = platSeconds();
}

bool open_window(int32_t width, int32_t height) {
    const PlatPixelFormat format = {24, 8, 16, 0, 1, 0};
    PlatWindow *window = platCreateWindow("meridel-preview", "meridel-preview", PLAT_STYLE_CAPTION, 0, 0, width,
                                          height, &format, preview_window_proc);
    if (!window) return false;
    PlatContext *context = platCreateContext(window);
    if (!context || !platMakeCurrent(window, context)) return false;
    preview.window = window;
    preview.context = context;
    // The picture is composed at 16:9 and letterboxed into the window, square pixels.
    tackUseWindow(window, width, height, static_cast<float>(width) / static_cast<float>(height));
    return true;
}

const char *font_path() {
    if (!preview.options.font.empty()) return preview.options.font.c_str();
    for (int i = 0; PREVIEW_FONTS[i]; i++)
        if (std::FILE *file = std::fopen(PREVIEW_FONTS[i], "rb")) {
            std::fclose(file);
            return PREVIEW_FONTS[i];
        }
    return PREVIEW_FONTS[0];
}

} // namespace

int main(int argc, char **argv) {
    std::string error;
    bool help = false;
    if (!parse_preview_options(argc, argv, &preview.options, &error, &help)) {
        if (help) {
            std::fputs(previewUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "meridel-preview: %s\nTry 'meridel-preview --help' for more information.\n",
                     error.c_str());
        return 2;
    }
    const PreviewOptions &options = preview.options;
    double launched = platSeconds();
    // Every line at once, also into a pipe or a file: the terminal log follows the overlay.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Ctrl-C or a termination request ends the preview through its own shutdown, during the
    // loading too (the loading bar's steps look for it).
    platCatchTermination();
    // A display that goes away ends the preview at once, with a line saying so and code 1,
    // without exit handlers that would run beside the loop thread.
    platCatchDisplayLoss(1);
    tackTuneHeap();
    tackSetReportSink(preview_report);
    if (!load_sections(SECTIONS_FILE, &preview.sections, &error))
        std::fprintf(stderr, "meridel-preview: %s; [ and ] do nothing\n", error.c_str());
    if (!watch_open(&preview.watch, TRACKS_DIR, DATA_DIR)) {
        std::fprintf(stderr, "meridel-preview: cannot watch %s and %s (run it from the repository root)\n",
                     TRACKS_DIR, DATA_DIR);
        return 1;
    }
    if (!open_window(options.width, options.height)) {
        std::fprintf(stderr, "meridel-preview: no window with an OpenGL context of %dx%d\n", options.width,
                     options.height);
        return 1;
    }
    // The demo's start without the dialog and the black pause, behind its loading bar.
    tackCheckAlpha();
    tackSetLoadingHook(tackDrawLoadingBar);
    start_show_without_dialog(nullptr);
    // The first frame takes longest (the driver finishes what it deferred); the music waits
    // for it, so the show starts at the row asked for.
    start_music();
    music_pause(musicStream, true);
    music_seek(musicStream, options.row);

    // Text is at least 12 pixels high, also in a small window.
    int pixelHeight = std::clamp(options.height / 40, 12, 28);
    const char *font = font_path();
    if (!overlay_open(font, pixelHeight) || !editor_view_open(font, std::clamp(options.height / 48, 12, 24)))
        std::fprintf(stderr, "meridel-preview: cannot read the font %s\n", font);
    preview.overlayShown = true;
    // The sources may be newer than data/: the preview plays what they say.
    take_up_tracks();
    preview.windowStart = platSeconds();
    frame();
    std::printf("started in %.1f s\n", platSeconds() - launched);
    std::fflush(stdout);
    if (!options.paused) music_pause(musicStream, false);
    print_watched_track();

    loop.thread = std::thread(keep_loop);
    std::atexit(stop_loop_thread);
    while (!input.quit) {
        PlatMessage message;
        while (!input.quit && platPeekMessage(&message)) {
            if (message.message == PLAT_WM_QUIT) input.quit = true;
            platDispatchMessage(&message);
        }
        if (platQuitRequested()) input.quit = true;
        // A window closed or a termination request does not ask: the edits are kept.
        if (input.quit) keep_unsaved_edits();
        for (int i = 0; i < input.keyCount && !input.quit; i++) apply_key(input.keys[i]);
        input.keyCount = 0;
        if (input.quit) break;
        apply_changed_files();
        // Paused on a still (or at the end of the music) with nothing new, a frame would only
        // draw the same picture again: wait a little instead, so that an editor beside the
        // preview keeps the processor and the next change is taken up at once, and now and
        // then show the kept picture again.
        double row = music_row(musicStream);
        bool still = !music_is_playing(musicStream) && row == preview.lastRow && !preview.changed;
        if (still && platSeconds() - preview.lastFrameAt < IDLE_REDRAW) {
            watch_wait(&preview.watch, IDLE_SLEEP_MS);
            continue;
        }
        if (still && keptPicture != 0) {
            present_kept_picture();
            continue;
        }
        frame();
    }
    stop_loop_thread();
    stop_music();
    platMakeCurrent(nullptr, nullptr);
    platDeleteContext(preview.context);
    platDestroyWindow(preview.window);
    return 0;
}

// The editor's view: the grid of rows and tracks and the curve of the cursor's track, drawn
// over the lower part of the picture in one batch of rectangles and one of glyphs from a
// single texture, so that a frame of it costs the same whatever the values.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/gl/glprocs.h"
#include "sync/rows.h"
#include "sync/track.h"
#include "timing/show_tracks.h"
#include "tools/preview/editor.h"
#include "tools/preview/preview.h"
#include "tools/trackc/trackc.h"

namespace {

// Used only to tint row labels: rows 8, 16 and 24 take COLOUR_BEAT, while a row that also starts a
// pattern keeps COLOUR_PATTERN.
constexpr int BEAT_ROWS = 8; // the soundtrack's beat
// A cell is seven characters of value, one for the interpolation mark and one left as a gap, so
// the widths written as CELL_CHARACTERS - 2 and - 1 below depend on this split.
constexpr int CELL_CHARACTERS = 9;
constexpr int ROW_LABEL_CHARACTERS = 7;
constexpr float PANEL_SHARE = 0.58f; // of the window's height, from the bottom
constexpr float PANEL_ALPHA = 0.72f;
constexpr float CURVE_SHARE = 0.2f; // of the panel, at least two lines
// Cells per line of the atlas. The packing in editor_view_open and the lookup in text must both
// use it, or glyphs are read from the wrong place.
constexpr int ATLAS_COLUMNS = 16;
// Marks of the interpolations after a key's value: step, linear, smooth, ramp.
constexpr char INTERPOLATION_MARKS[4] = {'=', '/', '~', '^'};

// Colours are 0xRRGGBB without alpha, which is passed separately to the functions that take them.
constexpr uint32_t COLOUR_PANEL = 0x000000, COLOUR_TEXT = 0xE8E8E8, COLOUR_DIM = 0x7A7A7A,
                   COLOUR_GROUP = 0x9BC8F0, COLOUR_NAME = 0xD8D8A0, COLOUR_ROW = 0x909090, COLOUR_BEAT = 0xC8C8C8,
                   COLOUR_PATTERN = 0xF0C060, COLOUR_CURRENT = 0x3A4A70, COLOUR_PATTERN_LINE = 0x705830,
                   COLOUR_CURSOR = 0x3070C0, COLOUR_BLOCK = 0x305838, COLOUR_CURVE = 0x80E080,
                   COLOUR_KEY_DOT = 0xFFFFFF, COLOUR_UNSAVED = 0xF0D070, COLOUR_TYPED = 0xFFFFFF;

// Interleaved vertex as OpenGL reads it from client memory: draw_batch passes sizeof(Vertex) as
// the stride and names the field types, so a change here needs the matching change there.
struct Vertex {
    float x, y, u, v;
    uint8_t rgba[4];
};

// The glyph texture and the vertices of one frame, written by editor_view_open and
// editor_view_draw.
struct View {
    // Set last in editor_view_open. While it is false, editor_view_draw returns before it touches
    // the font metrics or the texture.
    bool open;
    FontGlyphs font;
    GLuint atlas;
    int cellWidth, cellHeight; // of one glyph's place in the atlas
    int atlasWidth, atlasHeight;
    int advance; // the font is monospaced: one advance for all
    float solidU, solidV; // the middle of a cell of full coverage
    // Drawn in this order: rectangles below the glyphs, the curve's line strip, then the glyphs
    // and the key dots over both.
    std::vector<Vertex> rects, curve, glyphs;
};
// One shared instance that the helpers below append to directly. It has static storage, so it
// starts zeroed, with open false.
View view;

// Splits 0xRRGGBB into bytes: 0x9BC8F0 becomes 155, 200, 240. Alpha is clamped first, since
// converting an out-of-range float to a byte is undefined, and then truncated: 0.72 gives 183.
void colour(Vertex *vertex, uint32_t rgb, float alpha) {
    vertex->rgba[0] = static_cast<uint8_t>(rgb >> 16 & 0xFF);
    vertex->rgba[1] = static_cast<uint8_t>(rgb >> 8 & 0xFF);
    vertex->rgba[2] = static_cast<uint8_t>(rgb & 0xFF);
    vertex->rgba[3] = static_cast<uint8_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
}

// Corners go round the rectangle, as GL_QUADS expects; a zigzag order would draw a crossed shape.
// Within one vector later quads cover earlier ones, so the order of calls decides what lies on
// top.
void add_quad(std::vector<Vertex> *to, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
              uint32_t rgb, float alpha) {
    Vertex corners[4] = {{x0, y0, u0, v0, {}}, {x1, y0, u1, v0, {}}, {x1, y1, u1, v1, {}}, {x0, y1, u0, v1, {}}};
    for (Vertex &corner : corners) {
        colour(&corner, rgb, alpha);
        to->push_back(corner);
    }
}

// Rectangles sample the atlas's solid cell, so that they go in the glyphs' batch.
void rect(float x0, float y0, float x1, float y1, uint32_t rgb, float alpha = 1.0f, std::vector<Vertex> *to = &view.rects) {
    // Both corners get the same texture coordinate, so the whole rectangle reads one texel of full
    // coverage and its alpha comes from the vertex colour alone.
    add_quad(to, x0, y0, x1, y1, view.solidU, view.solidV, view.solidU, view.solidV, rgb, alpha);
}

// Text from (x, top), cut after maxCharacters.
void text(float x, float top, const std::string &line, uint32_t rgb, size_t maxCharacters = 1000) {
    // Callers give the top of the line, while glyphs are placed from the baseline. Here y grows
    // downwards, so the ascender is added and each glyph's own top is subtracted.
    float baseline = top + static_cast<float>(view.font.ascender);
    for (size_t i = 0; i < line.size() && i < maxCharacters; i++) {
        char c = line[i];
        // Going through unsigned char keeps bytes above 127 from turning negative. Bytes outside
        // the font's range are shown as '?', so a character of several UTF-8 bytes gives several
        // of them.
        int code = static_cast<unsigned char>(c);
        if (code < FONT_FIRST_GLYPH || code > FONT_LAST_GLYPH) code = '?';
        const FontGlyph &glyph = font_glyph(view.font, static_cast<char>(code));
        if (c != ' ' && glyph.width > 0) {
            int slot = code - FONT_FIRST_GLYPH;
            float u0 = static_cast<float>(slot % ATLAS_COLUMNS * view.cellWidth) / static_cast<float>(view.atlasWidth);
            float v0 = static_cast<float>(slot / ATLAS_COLUMNS * view.cellHeight) / static_cast<float>(view.atlasHeight);
            float u1 = u0 + static_cast<float>(glyph.width) / static_cast<float>(view.atlasWidth);
            float v1 = v0 + static_cast<float>(glyph.rows) / static_cast<float>(view.atlasHeight);
            float gx = x + static_cast<float>(glyph.left), gy = baseline - static_cast<float>(glyph.top);
            add_quad(&view.glyphs, gx, gy, gx + static_cast<float>(glyph.width), gy + static_cast<float>(glyph.rows), u0,
                     v0, u1, v1, rgb, 1.0f);
        }
        // The pen moves even when nothing was drawn, so spaces and empty glyphs keep their column.
        x += static_cast<float>(view.advance);
    }
}

// A value in at most width characters, with six digits at most (a float holds about seven).
std::string short_value(float value, size_t width) {
    char text[32];
    // Drops one significant digit at a time until the text fits. In seven characters 123.456789
    // fits at six digits as 123.457, while -123.456789 needs five and becomes -123.46.
    for (int digits = 6; digits >= 1; digits--) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strlen(text) <= width) return text;
    }
    return std::string(text).substr(0, width);
}

// The part of the name before its first dot. Without a dot, find returns npos and substr gives the
// whole name.
std::string prefix_of(const std::string &name) { return name.substr(0, name.find('.')); }

void draw_batch(const std::vector<Vertex> &vertices, GLenum mode) {
    // An empty vector has no element 0 to take an address from. The pointers set below lead into
    // the vector itself, so it must not change before glDrawArrays has read it.
    if (vertices.empty()) return;
    glVertexPointer(2, GL_FLOAT, sizeof(Vertex), &vertices[0].x);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &vertices[0].u);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), vertices[0].rgba);
    glDrawArrays(mode, 0, static_cast<GLsizei>(vertices.size()));
}

} // namespace

// Needs a current OpenGL context, as it creates the texture. A font that does not load returns
// false before any texture is made.
bool editor_view_open(const char *fontPath, int pixelHeight) {
    if (!font_load(fontPath, pixelHeight, &view.font)) return false;
    view.cellWidth = 1;
    view.cellHeight = 1;
    for (const FontGlyph &glyph : view.font.glyphs) {
        // The extra pixel in each direction keeps neighbouring glyphs apart in the atlas.
        view.cellWidth = std::max(view.cellWidth, glyph.width + 1);
        view.cellHeight = std::max(view.cellHeight, glyph.rows + 1);
    }
    // At least 1, because the column count in editor_view_draw divides by a width made from it.
    view.advance = std::max(1, font_glyph(view.font, '0').advance);
    int count = FONT_LAST_GLYPH - FONT_FIRST_GLYPH + 1;
    view.atlasWidth = ATLAS_COLUMNS * view.cellWidth;
    // Rounds up to whole lines for the glyphs plus the solid cell: 95 glyphs would make 96 cells
    // and 6 lines, 96 glyphs would make 97 cells and 7 lines.
    view.atlasHeight = (count + 1 + ATLAS_COLUMNS - 1) / ATLAS_COLUMNS * view.cellHeight;
    std::vector<uint8_t> pixels(static_cast<size_t>(view.atlasWidth) * view.atlasHeight, 0);
    // The cell after the last glyph is solid.
    int solidX = count % ATLAS_COLUMNS * view.cellWidth, solidY = count / ATLAS_COLUMNS * view.cellHeight;
    for (int y = 0; y < view.cellHeight; y++)
        std::memset(&pixels[static_cast<size_t>(solidY + y) * view.atlasWidth + solidX], 0xFF,
                    static_cast<size_t>(view.cellWidth));
    // The middle of the solid cell keeps the sample away from its edges, so rounding cannot pick a
    // texel of a neighbouring glyph.
    view.solidU = (static_cast<float>(solidX) + view.cellWidth * 0.5f) / static_cast<float>(view.atlasWidth);
    view.solidV = (static_cast<float>(solidY) + view.cellHeight * 0.5f) / static_cast<float>(view.atlasHeight);
    for (int slot = 0; slot < count; slot++) {
        const FontGlyph &glyph = view.font.glyphs[slot];
        int x0 = slot % ATLAS_COLUMNS * view.cellWidth, y0 = slot / ATLAS_COLUMNS * view.cellHeight;
        for (int y = 0; y < glyph.rows; y++)
            std::memcpy(&pixels[static_cast<size_t>(y0 + y) * view.atlasWidth + x0],
                        &glyph.coverage[static_cast<size_t>(y) * glyph.width], static_cast<size_t>(glyph.width));
    }
    // The caller's texture binding is remembered here and put back after the upload.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGenTextures(1, &view.atlas);
    glBindTexture(GL_TEXTURE_2D, view.atlas);
    // Rows of the atlas are packed without padding, and their width need not be a multiple of
    // four, which the default alignment assumes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // An alpha-only texture: with GL_MODULATE the colour comes from the vertex and the coverage
    // scales its alpha, so one atlas serves text of every colour.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, view.atlasWidth, view.atlasHeight, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                 pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    view.open = true;
    return true;
}

// Collects the frame's vertices first and issues the OpenGL calls at the end. It also writes to
// the state: the cursor's column and the first column shown are brought into range here.
void editor_view_draw(EditorState *state, const TrackEditor &editor, double row, int windowWidth, int windowHeight) {
    if (!view.open || !state->shown) return;
    // clear keeps the vectors' capacity, so later frames seldom need to allocate.
    view.rects.clear();
    view.glyphs.clear();
    view.curve.clear();

    const float lineHeight = static_cast<float>(view.font.lineHeight);
    const float advance = static_cast<float>(view.advance);
    const float width = static_cast<float>(windowWidth), height = static_cast<float>(windowHeight);
    const float top = std::floor(height * (1.0f - PANEL_SHARE));
    const float cellWidth = advance * CELL_CHARACTERS, labelWidth = advance * ROW_LABEL_CHARACTERS;
    // Goes in first, so that every later rectangle lies over the panel.
    rect(0, top, width, height, COLOUR_PANEL, PANEL_ALPHA);

    // Indices into editor.tracks for the columns to show. state->column and state->firstColumn are
    // positions in this list, not track indices, and the list may be empty.
    std::vector<int> columns = editor_columns(*state, editor);
    // Whole columns that fit beside the row labels: a width of 800 with an advance of 8 gives (800
    // - 56) / 72, so 10.
    int shownColumns = std::max(1, static_cast<int>((width - labelWidth) / cellWidth));
    state->column = std::clamp(state->column, 0, std::max(0, static_cast<int>(columns.size()) - 1));
    // Scrolls only as far as needed to show the cursor: with 10 columns in view from 0, moving to
    // column 12 makes 3 the first. The last clamp avoids blank space on the right when the list
    // gets shorter.
    if (state->column < state->firstColumn) state->firstColumn = state->column;
    if (state->column >= state->firstColumn + shownColumns) state->firstColumn = state->column - shownColumns + 1;
    state->firstColumn = std::clamp(state->firstColumn, 0, std::max(0, static_cast<int>(columns.size()) - shownColumns));
    int lastColumn = std::min(static_cast<int>(columns.size()), state->firstColumn + shownColumns);

    // floor, not a plain cast, so that a position of -0.5 belongs to row -1 and not to row 0.
    int32_t current = static_cast<int32_t>(std::floor(row));
    EditBlock block = editor_block(*state, editor, current);
    std::vector<int> unsaved = editor_unsaved(editor);

    // The title: what is being typed, the filter, and how many tracks wait to be saved.
    float y = top + 2;
    std::string title = "tracks";
    if (!state->filter.empty()) title += " holding \"" + state->filter + "\"";
    title += "  " + std::to_string(columns.size()) + "/" + std::to_string(editor.tracks.size());
    if (state->filtering) title += "   filter: /" + state->typed + "_";
    else if (state->entering) title += "   value: " + state->typed + "_";
    text(4, y, title, state->filtering || state->entering ? COLOUR_TYPED : COLOUR_DIM);
    if (!unsaved.empty()) {
        std::string mark = std::to_string(unsaved.size()) + " unsaved (Ctrl-S)";
        // Right-aligned by character count, with one character of margin.
        text(width - advance * static_cast<float>(mark.size() + 1), y, mark, COLOUR_UNSAVED);
    }
    y += lineHeight;
    if (!editor.loaded) {
        text(4, y, "the sources do not read: mend them and save (the overlay names the line)", COLOUR_UNSAVED);
        return;
    }

    // Two header lines: the group over its first column, then the rest of each name.
    std::string lastGroup;
    for (int c = state->firstColumn; c < lastColumn; c++) {
        const EditTrack &track = editor.tracks[static_cast<size_t>(columns[static_cast<size_t>(c)])];
        float x = labelWidth + cellWidth * static_cast<float>(c - state->firstColumn);
        std::string group = prefix_of(track.name);
        // The first column in view repeats its group's name even when the group began further
        // left, so a scrolled view still shows where it is.
        if (group != lastGroup || c == state->firstColumn) {
            text(x, y, group + ".", COLOUR_GROUP, CELL_CHARACTERS * 2);
            if (c > state->firstColumn) rect(x - 2, y, x - 1, height, COLOUR_GROUP, 0.35f);
        }
        lastGroup = group;
        bool changed = std::find(unsaved.begin(), unsaved.end(), columns[static_cast<size_t>(c)]) != unsaved.end();
        // Skips the group and its dot: "camera.pos.x" leaves "pos.x". The min keeps substr within
        // the name when it has no dot, which leaves the rest empty.
        std::string name = track.name.substr(std::min(track.name.size(), group.size() + 1)) + (changed ? "*" : "");
        // The name is cut at eight characters, which can drop the star of a long one; the colour
        // still marks it as changed.
        text(x, y + lineHeight, name, changed ? COLOUR_UNSAVED : COLOUR_NAME, CELL_CHARACTERS - 1);
    }
    if (state->firstColumn > 0) text(labelWidth - advance * 1.5f, y + lineHeight, "<", COLOUR_GROUP);
    if (lastColumn < static_cast<int>(columns.size())) text(width - advance, y + lineHeight, ">", COLOUR_GROUP);
    y += 2 * lineHeight;

    // The rows, the current one in the middle.
    float curveHeight = std::max(2 * lineHeight, std::floor((height - top) * CURVE_SHARE));
    // At least one row, even in a window too low for it, as the curve below divides by this
    // number.
    int rows = std::max(1, static_cast<int>((height - y - curveHeight - 4) / lineHeight));
    // With 21 rows around row 100 the grid runs from 90 to 110. Near the start firstRow is
    // negative, and the rows before 0 stay without labels and cells.
    int32_t firstRow = current - rows / 2;
    for (int r = 0; r < rows; r++) {
        int32_t at = firstRow + r;
        float rowTop = y + lineHeight * static_cast<float>(r);
        if (at == current) rect(0, rowTop, width, rowTop + lineHeight, COLOUR_CURRENT, 0.9f);
        if (at % ROWS_PER_PATTERN == 0) rect(0, rowTop, width, rowTop + 1, COLOUR_PATTERN_LINE);
        if (at < 0) continue;
        uint32_t labelColour = at % ROWS_PER_PATTERN == 0 ? COLOUR_PATTERN
                               : at % BEAT_ROWS == 0      ? COLOUR_BEAT
                                                          : COLOUR_ROW;
        text(advance * 0.5f, rowTop, trackc_row_text(at), labelColour);
        for (int c = state->firstColumn; c < lastColumn; c++) {
            int track = columns[static_cast<size_t>(c)];
            float x = labelWidth + cellWidth * static_cast<float>(c - state->firstColumn);
            bool marked = at >= block.firstRow && at <= block.lastRow &&
                          std::find(block.tracks.begin(), block.tracks.end(), track) != block.tracks.end();
            if (marked && state->marking) rect(x, rowTop, x + cellWidth - 2, rowTop + lineHeight, COLOUR_BLOCK, 0.95f);
            // Added after the block's rectangle, so the cursor stays visible inside a marked
            // block.
            if (c == state->column && at == current)
                rect(x, rowTop, x + cellWidth - 2, rowTop + lineHeight, COLOUR_CURSOR, 0.95f);
            const EditTrack &edited = editor.tracks[static_cast<size_t>(track)];
            int key = editor_key_at(edited, at);
            // The value being typed takes the place of the cell's own, whether or not there is a
            // key on this row.
            if (c == state->column && at == current && state->entering) {
                text(x + 2, rowTop, state->typed + "_", COLOUR_TYPED, CELL_CHARACTERS - 1);
            } else if (key >= 0) {
                // A row with a key shows the edited value and its mark. Masking with 3 keeps the
                // index inside the four marks.
                const EditKey &k = edited.keys[static_cast<size_t>(key)];
                text(x + 2, rowTop, short_value(k.value, CELL_CHARACTERS - 2), COLOUR_TEXT);
                text(x + 2 + advance * (CELL_CHARACTERS - 2), rowTop,
                     std::string(1, INTERPOLATION_MARKS[k.interpolation & 3]), COLOUR_GROUP);
            } else if (!edited.keys.empty()) {
                // Between keys the value at this row is shown dimmed. It is read through
                // showTracks with the editor's track index, so both lists must have the same
                // order.
                float value = sync_float(showTracks[track], at);
                text(x + 2, rowTop, short_value(value, CELL_CHARACTERS - 2), COLOUR_DIM);
            }
        }
    }
    y += lineHeight * static_cast<float>(rows) + 2;

    // The curve of the cursor's track over the rows in view, scaled to its values there.
    if (!columns.empty()) {
        int track = columns[static_cast<size_t>(state->column)];
        const EditTrack &edited = editor.tracks[static_cast<size_t>(track)];
        float x0 = labelWidth, x1 = width - 4, y0 = y + 2, y1 = height - 4;
        rect(x0, y0, x1, y1, 0x101010, 0.8f);
        // About one sample for every two pixels, and at least two, since the steps below divide by
        // samples - 1.
        int samples = std::max(2, static_cast<int>(x1 - x0) / 2);
        std::vector<float> values(static_cast<size_t>(samples));
        float low = INFINITY, high = -INFINITY;
        for (int i = 0; i < samples; i++) {
            // The samples run from firstRow to firstRow + rows, both included, so the strip
            // reaches the right edge of the box.
            double at = firstRow + static_cast<double>(rows) * i / (samples - 1);
            values[static_cast<size_t>(i)] = sync_float(showTracks[track], at);
            low = std::min(low, values[static_cast<size_t>(i)]);
            high = std::max(high, values[static_cast<size_t>(i)]);
        }
        // A flat curve would divide by zero in to_y. Widening the range by 1 each way puts a
        // constant 5 between 4 and 6, in the middle of the box.
        if (!(high - low > 1e-6f)) {
            low -= 1;
            high += 1;
        }
        // Flipped, because y grows downwards: the highest sample lands 3 pixels below the top of
        // the box and the lowest 3 above its bottom.
        auto to_y = [&](float value) { return y1 - 3 - (value - low) / (high - low) * (y1 - y0 - 6); };
        auto to_x = [&](double at) { return x0 + static_cast<float>((at - firstRow) / rows) * (x1 - x0); };
        for (int i = 0; i < samples; i++) {
            Vertex vertex = {x0 + (x1 - x0) * static_cast<float>(i) / static_cast<float>(samples - 1),
                             to_y(values[static_cast<size_t>(i)]), view.solidU, view.solidV, {}};
            colour(&vertex, COLOUR_CURVE, 1);
            view.curve.push_back(vertex);
        }
        for (const EditKey &key : edited.keys) {
            if (key.row < firstRow || key.row > firstRow + rows) continue;
            float kx = to_x(key.row), ky = to_y(key.value);
            // Put among the glyphs rather than the rectangles, because that batch is drawn after
            // the curve, which would otherwise cross over the dots.
            rect(kx - 2.5f, ky - 2.5f, kx + 2.5f, ky + 2.5f, COLOUR_KEY_DOT, 1, &view.glyphs);
        }
        // Uses the fractional row, so the line glides between rows: with 21 rows from 90, a
        // position of 100.5 is exactly half way across.
        float cx = to_x(row);
        rect(cx, y0, cx + 1, y1, COLOUR_CURSOR);
        text(4, y0, short_value(high, ROW_LABEL_CHARACTERS - 1), COLOUR_DIM);
        text(4, y1 - lineHeight, short_value(low, ROW_LABEL_CHARACTERS - 1), COLOUR_DIM);
        text(x0 + 4, y0, edited.name, COLOUR_NAME);
    }

    begin_plain_draw(windowWidth, windowHeight, true);
    // Saves the vertex array settings. The pointers set by draw_batch lead into this view's
    // vectors, so they must not stay in force for later drawing; glPopClientAttrib puts the
    // earlier ones back.
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    // Texture coordinate arrays belong to the client's active unit, so unit 0 is selected before
    // the array is enabled and its pointer set.
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, view.atlas);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // The order gives the layers: backgrounds, then the curve, then text and key dots. All three
    // use the one texture bound above, so no state changes between them.
    draw_batch(view.rects, GL_QUADS);
    draw_batch(view.curve, GL_LINE_STRIP);
    draw_batch(view.glyphs, GL_QUADS);
    glPopClientAttrib();
    end_plain_draw();
}

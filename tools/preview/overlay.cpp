// The overlay: lines of text set with FreeType, each kept in a texture of its own that is
// made again only when its text changes, drawn over the window's picture after the show.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/gl/glprocs.h"
#include "tools/preview/preview.h"

// The null pointer ends the list; the header declares the array without a size, so a loop over it
// has to stop there.
const char *const PREVIEW_FONTS[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", // Debian fonts-dejavu-core
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    nullptr,
};

namespace {

constexpr float BAND_ALPHA = 0.6f;
constexpr int MAX_LINE_WIDTH = 4096;

// wrapWidth starts at 0 while overlay_draw wraps to at least 1 pixel, so a line gets its texture
// on the first draw even if its text was never set.
struct Line {
    std::string text;
    uint32_t rgb = 0;
    bool dirty = false;
    int wrapWidth = 0; // the window width it was wrapped for
    GLuint texture = 0;
    int width = 0, height = 0;
};

// Written by overlay_open and overlay_set_line.
struct Overlay {
    bool open;
    FontGlyphs font;
    int padding;
    Line lines[OVERLAY_LINES];
};
// Static storage starts zeroed, so open is false and overlay_draw does nothing until overlay_open
// has succeeded.
Overlay overlay;

const FontGlyph &glyphFor(char c) { return font_glyph(overlay.font, c); }

// Adds up advances, not inked pixels; a glyph that reaches past its advance is clipped in
// render_line.
int text_width(const std::string &text) {
    int width = 0;
    for (char c : text) width += glyphFor(c).advance;
    return width;
}

// The text broken at spaces into rows no wider than maxWidth (a word wider than that gets a
// row of its own and is cut at the texture's edge).
std::vector<std::string> wrap(const std::string &text, int maxWidth) {
    // Starting with one empty row keeps rows.back() valid and gives an empty text one row, so its
    // texture still has a height.
    std::vector<std::string> rows(1);
    size_t at = 0;
    while (at < text.size()) {
        // Each word after the first carries its leading space: "ab cd" splits into "ab" and " cd".
        // Searching from at + 1 steps over that space, so each pass moves forward.
        size_t end = text.find(' ', at + 1);
        std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!rows.back().empty() && text_width(rows.back() + word) > maxWidth) {
            rows.emplace_back();
            // The space that separated the words is dropped at a break, or the new row would start
            // indented.
            size_t start = word.find_first_not_of(' ');
            word = start == std::string::npos ? "" : word.substr(start);
        }
        rows.back() += word;
        at = end == std::string::npos ? text.size() : end;
    }
    return rows;
}

// Sets a line's text into an alpha texture as wide as the text, one row per wrapped row.
void render_line(Line *line, int maxWidth) {
    std::vector<std::string> rows = wrap(line->text, maxWidth);
    // At least 1, so an empty text does not ask for a texture of no width.
    int width = 1;
    for (const std::string &row : rows) width = std::max(width, text_width(row));
    width = std::min(width, MAX_LINE_WIDTH);
    int height = overlay.font.lineHeight * static_cast<int>(rows.size());
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 0);
    for (size_t r = 0; r < rows.size(); r++) {
        // Rows are laid out from the top down. With a line height of 20 and an ascender of 15, row
        // 1 has its baseline at 35, and a glyph whose top is 12 starts at pixel row 23.
        int pen = 0, baseline = overlay.font.lineHeight * static_cast<int>(r) + overlay.font.ascender;
        for (char c : rows[r]) {
            const FontGlyph &glyph = glyphFor(c);
            for (int y = 0; y < glyph.rows; y++) {
                int py = baseline - glyph.top + y;
                if (py < 0 || py >= height) continue;
                for (int x = 0; x < glyph.width; x++) {
                    int px = pen + glyph.left + x;
                    // A negative left bearing at the start of a row, or a word wider than the
                    // texture, lands outside; skipping those pixels keeps the writes inside the
                    // buffer.
                    if (px < 0 || px >= width) continue;
                    uint8_t &out = pixels[static_cast<size_t>(py) * width + px];
                    // Neighbouring glyph boxes can overlap, and taking the larger coverage keeps
                    // an empty corner of one from erasing the other.
                    out = std::max(out, glyph.coverage[static_cast<size_t>(y) * glyph.width + x]);
                }
            }
            pen += glyph.advance;
        }
    }
    if (line->texture == 0) glGenTextures(1, &line->texture);
    glBindTexture(GL_TEXTURE_2D, line->texture);
    // The pixel rows are packed without padding. At the default alignment of 4, OpenGL would
    // expect padded rows, skewing the text and reading past the buffer for most widths.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only level 0 is uploaded, so a filter without mipmaps is needed for the texture to be
    // usable.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, pixels.data());
    line->width = width;
    line->height = height;
    line->dirty = false;
}

// The first texture row goes to y0. Under the y-down projection that is the upper edge, which
// matches the top-first pixels of render_line.
void quad(float x0, float y0, float x1, float y1, bool textured) {
    glBegin(GL_QUADS);
    if (textured) glTexCoord2f(0, 0);
    glVertex2f(x0, y0);
    if (textured) glTexCoord2f(1, 0);
    glVertex2f(x1, y0);
    if (textured) glTexCoord2f(1, 1);
    glVertex2f(x1, y1);
    if (textured) glTexCoord2f(0, 1);
    glVertex2f(x0, y1);
    glEnd();
}

} // namespace

// Works byte by byte, so a UTF-8 character of two bytes shows as two question marks. The
// replacement also keeps the index inside the array.
const FontGlyph &font_glyph(const FontGlyphs &font, char c) {
    int code = static_cast<unsigned char>(c);
    if (code < FONT_FIRST_GLYPH || code > FONT_LAST_GLYPH) code = '?';
    return font.glyphs[code - FONT_FIRST_GLYPH];
}

// Copies the bitmaps and metrics out of FreeType, so the face and library can be closed before
// returning and the glyphs outlive them.
bool font_load(const char *fontPath, int pixelHeight, FontGlyphs *font) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    if (FT_New_Face(library, fontPath, 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, pixelHeight) != 0) {
        // Also releases the face when it opened but refused the size, since closing the library
        // closes its faces.
        FT_Done_FreeType(library);
        return false;
    }
    for (int code = FONT_FIRST_GLYPH; code <= FONT_LAST_GLYPH; code++) {
        FontGlyph &glyph = font->glyphs[code - FONT_FIRST_GLYPH];
        // A glyph that fails to render does not fail the font; in a fresh FontGlyphs it stays
        // empty, with no advance.
        if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap &bitmap = slot->bitmap;
        glyph.width = static_cast<int>(bitmap.width);
        glyph.rows = static_cast<int>(bitmap.rows);
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        // FreeType gives advances and metrics in 64ths of a pixel; the shift by 6 leaves whole
        // pixels.
        glyph.advance = static_cast<int>(slot->advance.x >> 6);
        glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
        // Rows are pitch bytes apart and may run bottom-up (negative pitch).
        for (int y = 0; y < glyph.rows; y++) {
            const unsigned char *row =
                bitmap.pitch >= 0 ? bitmap.buffer + y * bitmap.pitch
                                  : bitmap.buffer + (glyph.rows - 1 - y) * -bitmap.pitch;
            std::memcpy(glyph.coverage.data() + static_cast<size_t>(y) * glyph.width, row, glyph.width);
        }
    }
    font->ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    // The descender is negative below the baseline, so subtracting it adds its depth: 960 and -256
    // give 1216, which is 19 pixels, plus 1 makes 20.
    font->lineHeight = static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6) + 1;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return true;
}

bool overlay_open(const char *fontPath, int pixelHeight) {
    if (!font_load(fontPath, pixelHeight, &overlay.font)) return false;
    overlay.padding = std::max(2, pixelHeight / 3);
    overlay.open = true;
    return true;
}

void overlay_set_line(int index, const std::string &text, uint32_t rgb) {
    if (index < 0 || index >= OVERLAY_LINES) return;
    Line &line = overlay.lines[index];
    // A line without a texture goes on even when nothing differs, so that it is marked for its
    // first rendering.
    if (line.texture != 0 && line.text == text && line.rgb == rgb) return;
    line.text = text;
    line.rgb = rgb;
    // Made in overlay_draw, where the show's texture bindings are saved around it.
    line.dirty = true;
}

void begin_plain_draw(int windowWidth, int windowHeight, bool pixels) {
    // Everything the show set stays as it was: the next frame starts from it.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glUseProgramObjectARB(0);
    // Counting down leaves unit 0 active, the one the texture matrix below and the overlay's own
    // binding use.
    for (int unit = 7; unit >= 0; unit--) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_3D);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Bottom and top are swapped to put the origin at the window's top-left. Without pixels, the
    // identity leaves coordinates running from -1 to 1.
    if (pixels) glOrtho(0, windowWidth, windowHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glViewport(0, 0, windowWidth, windowHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
}

// Pairs with begin_plain_draw. Matrix stacks are not covered by glPopAttrib and are popped by
// hand, and this comes before it because unit 0 must still be active for the texture matrix. Code
// drawing in between has to leave unit 0 active.
void end_plain_draw() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

// Goes over the lines twice: first to render stale textures and measure the band, then to draw the
// text, since the band must be underneath and its size is known only after the first pass.
void overlay_draw(int windowWidth, int windowHeight) {
    if (!overlay.open) return;
    begin_plain_draw(windowWidth, windowHeight, true);
    int bandWidth = 0, bandHeight = 0;
    int maxWidth = std::max(1, windowWidth - 2 * overlay.padding);
    for (Line &line : overlay.lines) {
        // The wrap depends on the window, so a resize renders the lines again even when their text
        // is the same.
        if (line.dirty || line.wrapWidth != maxWidth) {
            line.wrapWidth = maxWidth;
            render_line(&line, maxWidth);
        }
        if (line.text.empty()) continue;
        bandWidth = std::max(bandWidth, line.width);
        bandHeight += line.height;
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    float pad = static_cast<float>(overlay.padding);
    glColor4f(0, 0, 0, BAND_ALPHA);
    quad(0, 0, bandWidth + 2 * pad, bandHeight + 2 * pad, false);
    glEnable(GL_TEXTURE_2D);
    // An alpha texture has no colour of its own; modulating takes the colour from glColor4f and
    // uses the coverage as opacity.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    float y = pad;
    for (const Line &line : overlay.lines) {
        if (line.text.empty()) continue;
        glBindTexture(GL_TEXTURE_2D, line.texture);
        // The colour is packed as 0xRRGGBB: 0xFF8000 gives red 1, green about 0.5 and blue 0.
        glColor4f(static_cast<float>(line.rgb >> 16 & 0xFF) / 255, static_cast<float>(line.rgb >> 8 & 0xFF) / 255,
                  static_cast<float>(line.rgb & 0xFF) / 255, 1);
        quad(pad, y, pad + static_cast<float>(line.width), y + static_cast<float>(line.height), true);
        y += static_cast<float>(line.height);
    }
    end_plain_draw();
}


// Text setting with FreeType into grey coverage canvases.
#include <cstdio>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "image.h"

namespace {

// Opened on first use and shared by all faces.
FT_Library library = nullptr;
std::map<std::string, FT_Face> faces;

// The face of a font file, opened once.
FT_Face face_for(const std::string &path) {
    if (!library && FT_Init_FreeType(&library) != 0) return nullptr;
    auto it = faces.find(path);
    if (it != faces.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
        std::fprintf(stderr, "imagegen: cannot open the font %s\n", path.c_str());
        face = nullptr;
    }
    // A failed font is stored as null, so its message is printed once and later calls fail
    // quietly.
    faces[path] = face;
    return face;
}

// Sets the face to the style's size, stretched by the layout: pixels per em vertically,
// the horizontal stretch as a transform. Works in 1/64 pixels as FreeType does.
bool set_size(FT_Face face, const TextStyle &style, const Layout &layout) {
    // At 72 dpi a point is a pixel: size 170 with sy = 0.5 gives 85 pixels, passed as 5440. The
    // zero width means the same as the height.
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(style.size * layout.sy * 64), 72, 72) != 0) return false;
    FT_Matrix stretch;
    stretch.xx = static_cast<FT_Fixed>(layout.sx / layout.sy * 65536.0);
    stretch.xy = stretch.yx = 0;
    stretch.yy = 0x10000;
    // Size and transform stay on the cached face, so every measurement or drawing must set them
    // again for its own style.
    FT_Set_Transform(face, &stretch, nullptr);
    return true;
}

// Walks the glyphs: calls draw(glyph slot, pen x in pixels) for each; returns the advance
// in pixels.
template <typename F> float walk(FT_Face face, const TextStyle &style, const Layout &layout, const std::string &s, F draw) {
    float pen = 0;
    FT_UInt previous = 0;
    for (size_t i = 0; i < s.size(); i++) {
        // Each byte is looked up as one character code; the cast keeps bytes above 127 from
        // turning negative.
        FT_UInt index = FT_Get_Char_Index(face, static_cast<unsigned char>(s[i]));
        if (previous && index && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            // FreeType's kerning ignores the transform, so the horizontal stretch is applied here;
            // the glyph's advance below already includes it.
            if (FT_Get_Kerning(face, previous, index, FT_KERNING_UNFITTED, &kern) == 0) pen += kern.x / 64.0f * layout.sx / layout.sy;
        }
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) continue;
        draw(face->glyph, pen);
        pen += face->glyph->advance.x / 64.0f;
        // No tracking follows the last letter, which would push centred text off centre.
        if (i + 1 < s.size()) pen += style.tracking * layout.sx;
        previous = index;
    }
    return pen;
}

} // namespace

// Converts the pixel advance back to design units; 0 if the font can't be used.
float text_width(const TextStyle &style, const Layout &layout, const std::string &s) {
    FT_Face face = face_for(style.font);
    if (!face || !set_size(face, style, layout)) return 0;
    return walk(face, style, layout, s, [](FT_GlyphSlot, float) {}) / layout.sx;
}

bool draw_text(Canvas &coverage, const TextStyle &style, const Layout &layout, const std::string &s, float x,
               float y, float align) {
    FT_Face face = face_for(style.font);
    if (!face || !set_size(face, style, layout)) return false;
    // The first walk only measures, because the alignment needs the full width before the first
    // glyph is placed: a width of 200 with align 0.5 starts 100 pixels left of x.
    float width = walk(face, style, layout, s, [](FT_GlyphSlot, float) {});
    const float origin_x = x * layout.sx - align * width, baseline = y * layout.sy;
    walk(face, style, layout, s, [&](FT_GlyphSlot glyph, float pen) {
        const FT_Bitmap &bitmap = glyph->bitmap;
        const int left = static_cast<int>(std::lround(origin_x + pen)) + glyph->bitmap_left;
        // bitmap_top counts upwards from the baseline, while canvas rows count downwards.
        const int top = static_cast<int>(std::lround(baseline)) - glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; row++)
            for (unsigned col = 0; col < bitmap.width; col++) {
                int px = left + static_cast<int>(col), py = top + static_cast<int>(row);
                if (px < 0 || py < 0 || px >= coverage.width || py >= coverage.height) continue;
                float a = bitmap.buffer[row * bitmap.pitch + col] / 255.0f;
                float *dst = pixel(coverage, px, py);
                // Overlapping coverage combines without passing 1: 0.5 over 0.5 gives 0.75.
                dst[0] = dst[0] + a - dst[0] * a;
            }
    });
    return true;
}

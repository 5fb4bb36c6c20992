// The GL layer's matrices and mipmap chain against the desktop's own: Mesa's matrix stack
// and the system's GLU on a real context (Xvfb, llvmpipe), for the pictures to match.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/web/gl/matrix.h"
#include "support/gl_context.h"

namespace {

Mat4 mesaModelview() {
    Mat4 m;
    glGetFloatv(GL_MODELVIEW_MATRIX, m.m);
    return m;
}

// Within a few units in the last place: the driver may round a product's terms differently.
void expectClose(const Mat4 &want, const Mat4 &got, const char *what) {
    for (int k = 0; k < 16; k++) {
        float tolerance = 4 * std::nextafter(std::fabs(want.m[k]), INFINITY) - 4 * std::fabs(want.m[k]) + 1e-7f;
        EXPECT_NEAR(got.m[k], want.m[k], tolerance) << what << " element " << k;
    }
}

TEST(WebGLMatch, TheMatricesAreTheDesktopDriversAndGLUs) {
    ASSERT_TRUE(tackTestGLContext());
    glMatrixMode(GL_MODELVIEW);
    struct Case {
        const char *what;
        void (*desktop)();
        Mat4 (*layer)(const Mat4 &);
    };
    const Case cases[] = {
        {"perspective", [] { gluPerspective(75, 16.0 / 9.0, 0.1, 1000); },
         [](const Mat4 &m) { return mat4Perspective(m, 75, 16.0 / 9.0, 0.1, 1000); }},
        {"look at", [] { gluLookAt(3.5, -2, 7.25, 0.5, 1, -1, 0, 1, 0); },
         [](const Mat4 &m) { return mat4LookAt(m, 3.5, -2, 7.25, 0.5, 1, -1, 0, 1, 0); }},
        {"rotate about z", [] { glRotatef(33.3f, 0, 0, 1); }, [](const Mat4 &m) { return mat4Rotate(m, 33.3f, 0, 0, 1); }},
        {"rotate about an axis", [] { glRotatef(-71, 0.3f, 1, -0.2f); },
         [](const Mat4 &m) { return mat4Rotate(m, -71, 0.3f, 1, -0.2f); }},
        {"ortho", [] { glOrtho(-1, 1, -1, 1, 1, -1); }, [](const Mat4 &m) { return mat4Ortho(m, -1, 1, -1, 1, 1, -1); }},
        {"translate and scale", [] { glTranslatef(0.25f, -3, 9), glScalef(2, 0.5f, -1); },
         [](const Mat4 &m) { return mat4Scale(mat4Translate(m, 0.25f, -3, 9), 2, 0.5f, -1); }},
    };
    // Each on the identity and on a matrix already there, as the engine's calls come.
    const float start[16] = {0.9f, 0.1f, -0.2f, 0, -0.1f, 0.95f, 0.3f, 0, 0.2f, -0.3f, 0.9f, 0, 1.5f, -2, 3, 1};
    for (const Case &c : cases) {
        for (bool identity : {true, false}) {
            Mat4 before = mat4Identity();
            if (!identity) std::memcpy(before.m, start, sizeof start);
            glLoadMatrixf(before.m);
            c.desktop();
            expectClose(mesaModelview(), c.layer(before), c.what);
        }
    }
    glLoadIdentity();
}

TEST(WebGLMatch, TheMipmapChainIsGLUsLevelByLevel) {
    ASSERT_TRUE(tackTestGLContext());
    struct Size {
        int width, height;
    };
    // Square, wide (a one-row tail), tall; and sides GLU first scales to powers of two, where
    // the layer's levels have GLU's sizes (its scale is only close to GLU's: not compared).
    const Size sizes[] = {{16, 16}, {32, 4}, {2, 8}, {12, 10}, {3, 7}};
    std::mt19937 random(7);
    for (Size size : sizes) {
        // GLU reads a row past the image on some paths; the engine gives it one, and so does the test.
        std::vector<unsigned char> pixels(static_cast<size_t>(size.width) * (size.height + 1) * 4, 0);
        for (size_t k = 0; k < static_cast<size_t>(size.width) * size.height * 4; k++) pixels[k] = random() & 0xFF;
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        ASSERT_EQ(gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA8, size.width, size.height, GL_RGBA, GL_UNSIGNED_BYTE,
                                    pixels.data()),
                  0);
        struct Expect {
            int levels;
            int width, height;
            bool powers;
        } seen{0, size.width, size.height,
               (size.width & (size.width - 1)) == 0 && (size.height & (size.height - 1)) == 0};
        gluMipmapChain(
            size.width, size.height, pixels.data(),
            [](int l, int w, int h, const unsigned char *level, void *context) {
                Expect &e = *static_cast<Expect *>(context);
                e.levels++;
                GLint gw = 0, gh = 0;
                glGetTexLevelParameteriv(GL_TEXTURE_2D, l, GL_TEXTURE_WIDTH, &gw);
                glGetTexLevelParameteriv(GL_TEXTURE_2D, l, GL_TEXTURE_HEIGHT, &gh);
                EXPECT_EQ(gw, w) << e.width << "x" << e.height << " level " << l;
                EXPECT_EQ(gh, h) << e.width << "x" << e.height << " level " << l;
                if (gw != w || gh != h || !e.powers) return;
                std::vector<unsigned char> desktop(static_cast<size_t>(w) * h * 4);
                glGetTexImage(GL_TEXTURE_2D, l, GL_RGBA, GL_UNSIGNED_BYTE, desktop.data());
                EXPECT_EQ(std::memcmp(desktop.data(), level, desktop.size()), 0)
                    << e.width << "x" << e.height << " level " << l;
            },
            &seen);
        GLint maxLevel = 0;
        for (GLint l = 0;; l++) {
            GLint w = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, l, GL_TEXTURE_WIDTH, &w);
            if (w == 0) break;
            maxLevel = l;
        }
        EXPECT_EQ(seen.levels, maxLevel + 1) << size.width << "x" << size.height;
        glDeleteTextures(1, &texture);
    }
}

} // namespace

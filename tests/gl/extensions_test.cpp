// Whole-token matching of extension names.
#include <gtest/gtest.h>

#include "engine/gl/extensions.h"
#include "support/gl_context.h"

TEST(Extensions, TokenMatching) {
    struct Case {
        const char *list, *name;
        bool found;
    } cases[] = {
        {"GL_A GL_B GL_C", "GL_C", true},                      // last token without a trailing space
        {"GL_A GL_B GL_C ", "GL_C", true},
        {"GL_A GL_B", "GL_D", false},                          // the scan ends at the end of the string
        {"GL_ARB_shadow_ambient GL_X", "GL_ARB_shadow", false}, // a prefix of a token
        {"GL_ARB_shadow GL_X", "GL_ARB_shadow_ambient", false}, // a token that is a prefix of the name
        {"GL_ARB_shadow_ambient GL_ARB_shadow", "GL_ARB_shadow", true},
        {"", "GL_A", false},
        {nullptr, "GL_A", false},
        {"GL_A", nullptr, false},
        {"GL_A  GL_B", "GL_B", true},
        {"GL_A GL_B", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tackExtensionListHas(c.list, c.name), c.found) << (c.list ? c.list : "(null)") << " / "
                                                                   << (c.name ? c.name : "(null)");
}

TEST(Extensions, TheContextOffersEverythingTheEngineNeeds) {
    ASSERT_TRUE(tackTestGLContext());
    for (const char *name : {"GL_ARB_multitexture", "GL_ARB_texture_env_combine", "GL_ARB_depth_texture",
                             "GL_ARB_shadow", "GL_EXT_framebuffer_object", "GL_ARB_draw_buffers",
                             "GL_ARB_point_sprite", "GL_ARB_vertex_buffer_object", "GL_ARB_texture_float"})
        EXPECT_TRUE(tackHasExtension(name)) << name;
    EXPECT_FALSE(tackHasExtension("GL_ARB_shadow_amb"));
    EXPECT_NE(tackGetProc("wglChoosePixelFormatARB"), nullptr);
    EXPECT_NE(glLinkProgramARB, nullptr);
}

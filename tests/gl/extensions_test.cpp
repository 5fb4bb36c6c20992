// Whole-token matching of extension names.
#include <gtest/gtest.h>

#include "engine/gl/extensions.h"
#include "platform/gl_names.h"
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
        {"GL_A GL_B ", "", false}, // the empty token after a trailing space
        {"GL_A  GL_B", "", false},
        {" ", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tackExtensionListHas(c.list, c.name), c.found) << (c.list ? c.list : "(null)") << " / "
                                                                   << (c.name ? c.name : "(null)");
}

TEST(EntryPoints, ProvidedByTheContextsVersionOrItsExtensions) {
    const char *compat45 = "4.5 (Compatibility Profile) Mesa 22.3.6";
    struct Case {
        const char *name, *version, *extensions;
        bool provided;
    } cases[] = {
        {"glTexImage3D", "1.1 Mesa", "GL_ARB_multitexture", false}, // core in 1.2
        {"glTexImage3D", "1.2", "", true},
        {"glTexImage3D", compat45, nullptr, true},
        {"glGetQueryObjectui64v", "3.2", "", false},
        {"glGetQueryObjectui64v", "3.3", "", true},
        {"glGetQueryObjectui64v", "10.0", "", true},
        {"glTexImage3D", nullptr, "", false},
        {"glTexImage3D", "garbage", "", false},
        // A driver without GLSL: the shader-object entry points are not there.
        {"glLinkProgramARB", compat45, "GL_ARB_multitexture GL_ARB_shadow", false},
        {"glLinkProgramARB", "2.1", "GL_ARB_multitexture GL_ARB_shader_objects", true},
        {"glLinkProgramARB", "2.1", "GL_ARB_shader_objects_extra", false},
        {"glLinkProgramARB", "2.1", "GL_ARB_shader_objects", true}, // last token, no trailing space
        {"glGenRenderbuffersEXT", "2.1", "GL_ARB_framebuffer_object", false},
        {"glGenRenderbuffersEXT", "2.1", "GL_EXT_framebuffer_object ", true},
        {"glActiveTextureARB", "1.1", "GL_ARB_multitexture", true},
        {"glNoSuchEntryPointXYZARB", compat45, "GL_ARB_multitexture", false},
        {"", compat45, "", false},
        {nullptr, compat45, "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platGLProvides(c.name, c.version, c.extensions), c.provided)
            << (c.name ? c.name : "(null)") << " / " << (c.version ? c.version : "(null)") << " / "
            << (c.extensions ? c.extensions : "(null)");
}

TEST(EntryPoints, NullForWhatTheContextLacks) {
    ASSERT_TRUE(tackTestGLContext());
    // Every entry point the engine fetches.
#define TACK_GL_NAME(name, type) #name,
    const char *engineNames[] = {TACK_GL_ALL_PROCS(TACK_GL_NAME)};
#undef TACK_GL_NAME
    EXPECT_EQ(sizeof engineNames / sizeof engineNames[0], 70u);
    for (const char *name : engineNames) EXPECT_NE(tackGetProc(name), nullptr) << name;
    EXPECT_EQ(tackGetProc("glNoSuchEntryPointXYZARB"), nullptr);
    EXPECT_EQ(tackGetProc(""), nullptr);
    // An entry point of an extension the context does not list; which of these a context
    // lacks depends on the driver, so the first it lacks is taken.
    const char *foreign[][2] = {{"glCombinerParameterfNV", "GL_NV_register_combiners"},
                                {"glTbufferMask3DFX", "GL_3DFX_tbuffer"},
                                {"glFinishTextureSUNX", "GL_SUNX_constant_data"}};
    int tried = 0;
    for (const auto &entry : foreign) {
        if (tackHasExtension(entry[1])) continue;
        EXPECT_EQ(tackGetProc(entry[0]), nullptr) << entry[0];
        tried++;
    }
    EXPECT_GT(tried, 0);
}

TEST(Extensions, TheContextOffersEverythingTheEngineNeeds) {
    ASSERT_TRUE(tackTestGLContext());
    for (const char *name : {"GL_ARB_multitexture", "GL_ARB_texture_env_combine", "GL_ARB_depth_texture",
                             "GL_ARB_shadow", "GL_EXT_framebuffer_object", "GL_ARB_draw_buffers",
                             "GL_ARB_point_sprite", "GL_ARB_vertex_buffer_object", "GL_ARB_texture_float"})
        EXPECT_TRUE(tackHasExtension(name)) << name;
    EXPECT_FALSE(tackHasExtension("GL_ARB_shadow_amb"));
}

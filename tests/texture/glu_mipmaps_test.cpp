// GLU's mipmap builder on images whose sides are not both powers of two, each laid at the end
// of its block with an inaccessible page right after it: a read past the block is a fault
// here, where in the heap it would go unseen.
#include <gtest/gtest.h>

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "engine/texture/texture.h"
#include "support/gl_context.h"

namespace {

// A block of bytes that ends where an inaccessible page begins.
struct GuardedBlock {
    uint8_t *base = nullptr, *data = nullptr;
    size_t span = 0, page = 0;
    explicit GuardedBlock(size_t bytes) {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page = info.dwPageSize;
#else
        page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
        span = (bytes + page - 1) / page * page;
#if defined(_WIN32)
        base = static_cast<uint8_t *>(VirtualAlloc(nullptr, span + page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old;
        if (!base || !VirtualProtect(base + span, page, PAGE_NOACCESS, &old)) return;
#else
        void *mapped = mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return;
        base = static_cast<uint8_t *>(mapped);
        if (mprotect(base + span, page, PROT_NONE) != 0) return;
#endif
        data = base + span - bytes;
    }
    ~GuardedBlock() {
        if (!base) return;
#if defined(_WIN32)
        VirtualFree(base, 0, MEM_RELEASE);
#else
        munmap(base, span + page);
#endif
    }
};

} // namespace

TEST(GluMipmaps, ImagesGluResamplesStayInsideTheirBlock) {
    ASSERT_TRUE(tackTestGLContext());
    // Width a power of two and height not (GLU then reads past every row), the other way
    // round, neither, a single column and a single row.
    const int32_t sizes[][2] = {{4, 3}, {1, 3}, {1, 1025}, {64, 100}, {1024, 1000}, {3, 4}, {300, 200}, {1000, 1}};
    for (const auto &size : sizes) {
        const int32_t width = size[0], height = size[1];
        const int32_t bytes = tackGluImageBytes(width, height);
        ASSERT_GT(bytes, 0);
        GuardedBlock block(static_cast<size_t>(bytes));
        ASSERT_NE(block.data, nullptr);
        std::memset(block.data, 0x80, static_cast<size_t>(bytes));
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        tackGluMipmaps(width, height, block.data);
        GLint levelWidth = 0, levelHeight = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &levelWidth);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &levelHeight);
        // The chain starts at the power-of-two size GLU resampled to.
        EXPECT_GT(levelWidth, 0) << width << "x" << height;
        EXPECT_EQ(levelWidth & (levelWidth - 1), 0) << width << "x" << height;
        EXPECT_EQ(levelHeight & (levelHeight - 1), 0) << width << "x" << height;
        glDeleteTextures(1, &id);
    }
    EXPECT_EQ(tackGluImageBytes(-1, 3), -1);
    EXPECT_EQ(tackGluImageBytes(46341, 46341), -1);
}

// GLU's mipmap builder on images whose sides are not both powers of two, each laid at the end
// of its block with an inaccessible page right after it: a read past the block is a fault
// here, where in the heap it would go unseen.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "engine/texture/texture.h"
#include "support/gl_context.h"

namespace {

// A block of bytes that ends where an inaccessible page begins.
struct GuardedBlock {
    uint8_t *base = nullptr, *data = nullptr;
    size_t span = 0;
    explicit GuardedBlock(size_t bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        span = (bytes + page - 1) / page * page;
        void *mapped = mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return;
        base = static_cast<uint8_t *>(mapped);
        if (mprotect(base + span, page, PROT_NONE) != 0) return;
        data = base + span - bytes;
    }
    ~GuardedBlock() {
        if (base) munmap(base, span + static_cast<size_t>(sysconf(_SC_PAGESIZE)));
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

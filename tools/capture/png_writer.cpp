// PNG output through libpng, into a whole-file output: a frame is written under a temporary
// name of its own beside its place and renamed there once whole, so a frame file is never a
// part of one (a full disk, a crash), and nothing planted at a fixed name is followed.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/capture/capture.h"
#include "tools/files/output_file.h"

namespace {

// libpng's messages go to the caller instead of the terminal.
struct PngErrors {
    std::string message;
    int savedErrno = 0;
};

void png_failed(png_structp png, png_const_charp message) {
    auto *errors = static_cast<PngErrors *>(png_get_error_ptr(png));
    if (errors) {
        errors->savedErrno = errno;
        errors->message = message ? message : "libpng error";
    }
    png_longjmp(png, 1);
}

void png_warned(png_structp, png_const_charp) {}

} // namespace

bool write_png(const char *path, int32_t width, int32_t height, const uint8_t *pixels, std::string *error) {
    OutputFile out;
    std::string why;
    // The system's reason alone: the caller names the frame.
    auto failed = [&](const std::string &reason) {
        output_discard(&out);
        if (error) *error = reason.rfind(out.path + ": ", 0) == 0 ? reason.substr(out.path.size() + 2) : reason;
        return false;
    };
    if (!output_open(&out, path, &why)) return failed(why);
    PngErrors errors;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, png_failed, png_warned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        int code = errors.savedErrno != 0 ? errors.savedErrno : out.error ? out.error : ferror(out.file) ? errno : 0;
        png_destroy_write_struct(&png, &info);
        return failed(code != 0 ? std::strerror(code) : errors.message.empty() ? "out of memory" : errors.message);
    }
    png_init_io(png, out.file);
    // Fast compression: capture runs write thousands of frames.
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = height - 1; y >= 0; y--)
        png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The end of the data reaches the disk only here: a full disk shows at the flush.
    if (!output_commit(&out, &why)) return failed(why);
    return true;
}

// The JPEG writer: libjpeg with an error manager that returns instead of ending the
// process, and a destination that writes through the whole-file output.
#include "tools/files/jpeg_writer.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
#include <vector>

#include "tools/files/output_file.h"

namespace {

// Compresses packed RGB rows through a fixed buffer into an OutputFile, which is committed at the
// end or discarded on failure. libjpeg calls the destination functions when output starts, when
// the buffer fills and when the image ends. Their write errors and libjpeg's own both reach
// error_exit, which jumps back into jpeg_write_file.
constexpr size_t BUFFER_BYTES = 65536;

struct Destination {
    // Must stay the first member: the callbacks cast libjpeg's pointer to it back to the whole
    // Destination.
    jpeg_destination_mgr manager;
    OutputFile *out;
    std::vector<JOCTET> buffer;
};

struct ErrorManager {
    // First for the same reason: error_exit casts info->err back to ErrorManager.
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

void start_destination(j_compress_ptr info) {
    Destination *dest = reinterpret_cast<Destination *>(info->dest);
    dest->manager.next_output_byte = dest->buffer.data();
    dest->manager.free_in_buffer = dest->buffer.size();
}

boolean empty_destination(j_compress_ptr info) {
    Destination *dest = reinterpret_cast<Destination *>(info->dest);
    // The whole buffer goes out, whatever free_in_buffer says: libjpeg does not keep that count
    // current for this call.
    if (!output_write(dest->out, dest->buffer.data(), dest->buffer.size())) ERREXIT(info, JERR_FILE_WRITE);
    start_destination(info);
    return TRUE;
}

void finish_destination(j_compress_ptr info) {
    Destination *dest = reinterpret_cast<Destination *>(info->dest);
    // Only the filled part is left to write: with 65000 of 65536 bytes free, 536.
    size_t used = dest->buffer.size() - dest->manager.free_in_buffer;
    if (!output_write(dest->out, dest->buffer.data(), used)) ERREXIT(info, JERR_FILE_WRITE);
}

[[noreturn]] void error_exit(j_common_ptr info) {
    ErrorManager *errors = reinterpret_cast<ErrorManager *>(info->err);
    (*info->err->format_message)(info, errors->message);
    // libjpeg does not expect error_exit to return, so control leaves through the jump.
    std::longjmp(errors->back, 1);
}

// Warnings of the encoder (none are expected) do not end the file.
void output_message(j_common_ptr) {}

} // namespace

bool jpeg_write_file(const std::string &path, const unsigned char *rgb, int width, int height,
                     const JpegSettings &settings, std::string *error) {
    OutputFile out;
    if (!output_open(&out, path, error)) return false;
    jpeg_compress_struct info;
    ErrorManager errors;
    Destination dest;
    dest.out = &out;
    dest.buffer.resize(BUFFER_BYTES);
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = error_exit;
    errors.manager.output_message = output_message;
    // Set before the first libjpeg call that can fail; a later error arrives here with a nonzero
    // value.
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&info);
        // A failed write has the system's reason; any other failure has libjpeg's words.
        if (out.error) output_close(&out, error);
        else *error = path + ": " + errors.message;
        output_discard(&out);
        return false;
    }
    jpeg_create_compress(&info);
    dest.manager.init_destination = start_destination;
    dest.manager.empty_output_buffer = empty_destination;
    dest.manager.term_destination = finish_destination;
    info.dest = &dest.manager;
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set before, and they would overwrite the
    // quality, sampling and coding choices, so those come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, settings.quality, TRUE);
    // Equal sampling factors keep colour at full resolution.
    if (settings.fullChroma)
        for (int k = 0; k < 3; k++) info.comp_info[k].h_samp_factor = info.comp_info[k].v_samp_factor = 1;
    if (settings.optimize) info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // jpeg_write_scanlines advances next_scanline, which drives the loop. At width 100, row 2
        // starts at byte 600.
        JSAMPROW row = const_cast<unsigned char *>(rgb + static_cast<size_t>(info.next_scanline) * width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Flushes the last bytes through finish_destination and can still jump back, so the commit
    // waits until after it.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return output_commit(&out, error);
}

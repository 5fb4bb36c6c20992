// imagegen: draws the eleven JPEG images of data/ from content/images/images.txt.
//   imagegen PARAMS_FILE DATA_DIR
#include <cstdio>

#include "image.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: imagegen PARAMS_FILE DATA_DIR\n");
        return 2;
    }
    Params params;
    if (!param_file_load(argv[1], &params)) {
        std::fprintf(stderr, "imagegen: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!make_sky_images(params, argv[2]) || !make_logo_images(params, argv[2])) {
        std::fprintf(stderr, "imagegen: cannot make the images in %s\n", argv[2]);
        return 1;
    }
    return 0;
}

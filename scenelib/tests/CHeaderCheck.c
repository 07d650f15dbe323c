/* The header compiles as C and the library links from C: a few calls with
 * known answers. Exits 0 when all hold. */
#include "scenelib.h"

#include <stdio.h>
#include <string.h>

int main(void) {
    static unsigned char image[64 * 48];
    unsigned char patch[8 * 8];
    unsigned char yuv[4 * 4 * 3 / 2];
    unsigned char rgb[4 * 12];
    const int zones[1][4] = {{0, 0, 100, 100}};
    int flags[1] = {-1};
    int i, failures = 0;
    int64_t at;
    uint32_t seed = 2463534242u;

    for (i = 0; i < 64 * 48; ++i) { /* xorshift noise: no two patches alike */
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        image[i] = (unsigned char)(seed >> 24);
    }
    for (i = 0; i < 64; ++i) patch[i] = image[(20 + i / 8) * 64 + 30 + i % 8];
    at = find_templ(patch, 8, 8, image, 64, 48);
    failures += (int)(at & 0xFFFFFFFF) != 30 || (int)(at >> 32) != 20;

    memset(yuv, 128, sizeof yuv);
    memset(yuv, 235, 16);
    yuv_init_tbl();
    yuv2rgb420(yuv, rgb, 4, 4);
    failures += rgb[0] != 255 || rgb[47] != 255;

    i = MDD_Start();
    failures += i != 0;
    MDD_Run(i, image, 64, 48, zones, 1, 10, 50, flags);
    failures += flags[0] != 1; /* a new instance starts from black */

    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    return failures != 0;
}

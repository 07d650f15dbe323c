// The archive backup program. Its copying work arrives later; for now it
// only tells the caller so.
#include <cstdio>

int main() {
    std::fprintf(stderr, "arcsaver: archive backup is not available in this build\n");
    return 1;
}

/* The capture-board library of the Dahua VEC boards, as the board driver binds
 * it (libdhvecsystem.so): the same programming interface as DS40xxSDK.h (same
 * entry point names, arguments, packet type codes and callbacks), served by
 * the same simulation with its own boards (section [VEC] of the board INI).
 *
 * Both libraries live in one process, and an ELF process resolves one name to
 * one definition; so the entry points here keep their names in C/C++ source
 * but are linked under the symbol "dhvec_" + name. A source file includes
 * either this header or DS40xxSDK.h, never both.
 *
 * Differences of the VEC boards: picture format codes (below), board model
 * codes (17 DHVEC0404 ... as GetBoardDetail reports them), default port of the
 * streaming server (dhvecserver.h).
 */
#ifndef K3_DHVECSYSTEM_H
#define K3_DHVECSYSTEM_H

#include "BoardTypes.h"

#if defined(DHVECSYSTEM_BUILD)
#define DHVEC_API __attribute__((visibility("default")))
#else
#define DHVEC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Picture format codes of the VEC encoders. */
enum {
    VEC_QCIF_FORMAT = 1,  /* 176 x 144 */
    VEC_CIF_FORMAT = 2,   /* 352 x 288 */
    VEC_DCIF_FORMAT = 3,  /* 528 x 384 */
    VEC_2CIF_FORMAT = 5,  /* 704 x 288 */
    VEC_4CIF_FORMAT = 7   /* 704 x 576 */
};

#define K3_BOARD_ENTRY(result, name, params) DHVEC_API result name params __asm__("dhvec_" #name);
#include "BoardEntries.inc"
#undef K3_BOARD_ENTRY

#ifdef __cplusplus
}
#endif

#endif

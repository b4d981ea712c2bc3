/*
 * The way in for a third-party GIF decoder: a shared library that exports
 * the functions below is measured by peer_compare like every built-in peer
 * (first frame, whole build, every frame, steady playback, peak memory) and
 * has every frame it composes checked against giflib's. Load it with
 *
 *     peer_compare --peer NAME=LIBRARY.so [--peer ...]
 *
 * NAME is the row's key in the report and compare.json; the report's title
 * is what anigif_peer_name returns. Nothing of the library is built or
 * linked by this project: the library is opened with dlopen at run time.
 *
 * A library builds against this header alone (C or C++, any compiler that
 * follows the platform's C calling convention) and exports with C linkage:
 *
 *   int anigif_peer_abi(void)
 *       ANIGIF_PEER_ABI: the version of this interface it was built for.
 *       A library of another version is refused.
 *
 *   const char* anigif_peer_name(void)
 *       The decoder's name and how it is driven, for the report's rows
 *       ("foo 1.2, indexed build"). A static string.
 *
 *   anigif_peer* anigif_peer_open(const uint8_t* bytes, size_t size)
 *       Starts on a whole GIF stream held in memory. The bytes stay valid
 *       and unchanged until anigif_peer_close, so the library may read them
 *       in place and keep pointers into them. Returns null when it cannot
 *       start (not a GIF, no memory). The first frame's figure is the time
 *       of open and the first anigif_peer_next_frame together, so open
 *       should do no more than the decoder needs before frame 1.
 *
 *   int anigif_peer_next_frame(anigif_peer* peer, anigif_peer_frame* frame)
 *       Decodes and composes the next frame onto the logical screen and
 *       fills `frame`: 1 when a frame was composed, 0 past the last frame
 *       (then `frame` is left alone), negative on an error. The first call
 *       after open yields frame 1. The composition is the usual one:
 *       disposal 0 and 1 keep the frame, 2 clears its rectangle to
 *       transparent, 3 restores what was under it; the transparent index
 *       leaves the pixel below; where nothing was ever drawn the pixel is
 *       transparent (the host shows its own background there).
 *       After 0 the host closes the peer and opens it again to play the
 *       next loop.
 *
 *   void anigif_peer_close(anigif_peer* peer)
 *       Frees everything; null is allowed.
 *
 * and, when the decoder can decode every frame ahead of showing any:
 *
 *   int anigif_peer_build(anigif_peer* peer)
 *       On a freshly opened peer: decodes every frame of the stream and
 *       keeps them in the decoder's own form (indices, pixels), composing
 *       nothing; 1 on success, 0 on a failure. The whole build's figure is
 *       the time of open and build together. Without this function the
 *       peer has no whole-build figure.
 *
 * The frames a peer hands out:
 */
#ifndef ANIGIF_PEER_H
#define ANIGIF_PEER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ANIGIF_PEER_ABI 1

typedef struct anigif_peer anigif_peer; /* the library's own state */

typedef struct anigif_peer_frame {
    /* Rows top-down, 4 bytes a pixel in the order red, green, blue, alpha;
       alpha is 0 (transparent) or 255. Owned by the library and valid until
       the next call on the same peer. */
    const uint8_t* rgba;
    uint32_t width, height; /* the logical screen */
    size_t stride;          /* bytes from one row to the next */
} anigif_peer_frame;

typedef int (*anigif_peer_abi_fn)(void);
typedef const char* (*anigif_peer_name_fn)(void);
typedef anigif_peer* (*anigif_peer_open_fn)(const uint8_t* bytes, size_t size);
typedef int (*anigif_peer_next_frame_fn)(anigif_peer* peer, anigif_peer_frame* frame);
typedef int (*anigif_peer_build_fn)(anigif_peer* peer);
typedef void (*anigif_peer_close_fn)(anigif_peer* peer);

#ifdef __cplusplus
}
#endif

#endif

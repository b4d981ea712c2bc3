/* A plug-in that follows anigif_peer.h without decoding anything: every
 * stream gives FIXTURE_FRAMES frames of 3 x 2 pixels, frame k (from 1) red k,
 * green 10 k, blue 100 + k, its top-left pixel transparent. Built three ways
 * for the loader's tests: as it stands, without anigif_peer_build
 * (FIXTURE_NO_BUILD) and for another version of the interface (FIXTURE_ABI). */
#include <stdlib.h>
#include <string.h>

#include "bench/peers/anigif_peer.h"

#define FIXTURE_FRAMES 3
#ifndef FIXTURE_ABI
#define FIXTURE_ABI ANIGIF_PEER_ABI
#endif

struct anigif_peer {
    int next;
    uint8_t rgba[2][3][4];
};

/* How often each entry was called, for the tests to read through dlsym. */
int fixture_opens = 0;
int fixture_builds = 0;

int anigif_peer_abi(void) { return FIXTURE_ABI; }
const char* anigif_peer_name(void) { return "fixture decoder"; }

anigif_peer* anigif_peer_open(const uint8_t* bytes, size_t size) {
    if (!bytes || size == 0) return NULL;
    ++fixture_opens;
    return calloc(1, sizeof(anigif_peer));
}

int anigif_peer_next_frame(anigif_peer* peer, anigif_peer_frame* frame) {
    if (peer->next >= FIXTURE_FRAMES) return 0;
    const int k = ++peer->next;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = peer->rgba[y][x];
            p[0] = (uint8_t)k;
            p[1] = (uint8_t)(10 * k);
            p[2] = (uint8_t)(100 + k);
            p[3] = x == 0 && y == 0 ? 0 : 255;
        }
    frame->rgba = &peer->rgba[0][0][0];
    frame->width = 3;
    frame->height = 2;
    frame->stride = sizeof peer->rgba[0];
    return 1;
}

#ifndef FIXTURE_NO_BUILD
int anigif_peer_build(anigif_peer* peer) {
    ++fixture_builds;
    return peer != NULL;
}
#endif

void anigif_peer_close(anigif_peer* peer) { free(peer); }

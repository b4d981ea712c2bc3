/*
 * Maps a player's name to the factory that makes it: the names matched here go to the built-in
 * peers, and every other name falls through to MakeExternalPeer, which answers null when it was
 * never added.
 */
#include "bench/peers/Peers.h"

namespace anigif::peers {

void InitToolkit(const std::string& kind, int argc, char** argv) {
    if (kind == "qmovie-cache" || kind == "qmovie-nocache") InitQt(argc, argv);
}

std::unique_ptr<Peer> MakePeer(const std::string& kind, const Input& input) {
    if (kind == "anigif") return MakeAniGifPeer(input);
    if (kind == "anigif-budget") return MakeAniGifBudgetPeer(input);
    if (kind == "qmovie-cache") return MakeQMoviePeer(input, true);
    if (kind == "qmovie-nocache") return MakeQMoviePeer(input, false);
    if (kind == "gdk-pixbuf") return MakeGdkPixbufPeer(input);
    if (kind == "giflib") return MakeGiflibPeer(input);
    return MakeExternalPeer(kind, input);
}

}  // namespace anigif::peers

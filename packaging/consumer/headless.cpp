// Loads a GIF given on the command line into a player in the headless host,
// plays it for a second of virtual time and prints what it showed.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <anigif/control/ucAniGIF.h>
#include <anigif/platform/headless/HeadlessHost.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer_headless FILE.gif\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    anigif::platform::HeadlessHost host(64, 64);
    int frames = 0;
    {
        anigif::ucAniGIF player(host);
        host.attach(player);
        player.Initialize();
        player.SetDelayAnimation(0);
        anigif::platform::ByteArray array{1, {static_cast<long>(bytes.size())}, bytes};
        if (!player.LoadAnimatedGIF_Array(array)) {
            std::fprintf(stderr, "not loaded\n");
            return 1;
        }
        host.form().advance(1000);
        frames = player.FrameCount();
        // In pixels: ActualWidth and ActualHeight give the size in container units (15 to the pixel).
        std::printf("%d frames of %d x %d pixels, frame %d on show\n", frames, player.ImagePixelWidth(),
                    player.ImagePixelHeight(), player.CurrentFrameIndex());
        player.Terminate();
    }
    return frames > 0 ? 0 : 1;
}

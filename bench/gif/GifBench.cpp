// Throughput of the GIF layer against giflib on the same data:
//  - ParseGif (headers and sub-block lengths only) against DGifSlurp (full
//    decode) on a large multi-frame GIF: 120 frames of 640 x 480, written by
//    our own encoder, and, when ANIGIF_CORPUS is set, the largest corpus GIF
//    that giflib accepts;
//  - EncodeFrameStream against giflib's EGifPutLine with the same 256-colour
//    table on the same 8-bit frames.
// The *VsGiflib benchmarks run both sides in each iteration (their time is the
// pair's) and report each side's rate and the ratio as counters: parse_cost
// (our time / giflib's; small is good) and speedup (giflib's time / ours; 1 or
// more means at least as fast).

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "gif/GifEncoder.h"
#include "gif/GifParser.h"
#include "tests/support/GiflibMemory.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640, kHeight = 480, kFrames = 120;

// One 8-bit bottom-up frame as the frame strip holds it (640 is a multiple of 4: no padding).
struct Frame {
    Bytes bits;
    anigif::PixelView View() const { return {bits.data(), kWidth, kHeight}; }
};

// Moving rings over a gradient with a little noise: compresses like a rendered
// animation, neither flat nor random.
const std::vector<Frame>& Frames() {
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> out(kFrames);
        std::mt19937 rng(5);
        for (int t = 0; t < kFrames; ++t) {
            Bytes& b = out[static_cast<std::size_t>(t)].bits;
            b.resize(static_cast<std::size_t>(kWidth * kHeight));
            const int cx = 320 + 200 * (t % 40 - 20) / 20, cy = 240;
            for (int r = 0; r < kHeight; ++r) {
                const int y = kHeight - 1 - r;
                for (int x = 0; x < kWidth; ++x) {
                    const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                    int v = ((d2 >> 7) + t * 3) & 0x3F;
                    v = v < 32 ? v : 63 - v;
                    v = v * 4 + (x + y) / 64;
                    if ((rng() & 15) == 0) v += static_cast<int>(rng() % 5);
                    b[static_cast<std::size_t>(r * kWidth + x)] = static_cast<uint8_t>(v);
                }
            }
        }
        return out;
    }();
    return frames;
}

std::vector<int32_t> ColourTable() {
    std::vector<int32_t> t(257);
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = i << 16 | (255 - i) << 8 | (i * 7 & 0xFF);
    t[256] = 256;
    return t;
}

void PutWord(Bytes& b, int v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// The animation as one GIF89a stream: global table, loop extension, and per
// frame a graphic control extension and the encoder's image data.
const Bytes& Animation() {
    static const Bytes gif = [] {
        Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
        PutWord(b, kWidth);
        PutWord(b, kHeight);
        b.insert(b.end(), {0xF7, 0x00, 0x00});
        const auto table = ColourTable();
        for (int i = 0; i < 256; ++i) {
            const int32_t c = table[static_cast<std::size_t>(i)];
            b.insert(b.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
        b.insert(b.end(), {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0, 0, 0});
        for (const Frame& f : Frames()) {
            b.insert(b.end(), {0x21, 0xF9, 0x04, 0x04, 0x04, 0x00, 0x00, 0x00});
            b.push_back(0x2C);
            PutWord(b, 0);
            PutWord(b, 0);
            PutWord(b, kWidth);
            PutWord(b, kHeight);
            b.insert(b.end(), {0x00, 0x08});
            const Bytes data = anigif::CompressIndices(f.View(), 0, kWidth, kHeight);
            b.insert(b.end(), data.begin(), data.end());
        }
        b.push_back(0x3B);
        return b;
    }();
    return gif;
}

// ---- parsing ----

// The parse outputs are cleared per run; the source bytes stay in place so
// that the copy into GifBytes is not what gets measured.
int32_t ParseOnce(anigif::GifState& gif) {
    gif.FrameTable.Erase();
    gif.colourTables.Erase();
    gif.imageInfo = {};
    gif.activePalette = 0;
    anigif::BuildPowersOfTwo(gif);
    return anigif::ParseGif(gif);
}

int SlurpOnce(const Bytes& bytes) {
    anigif::support::GiflibMemoryInput reader(bytes);
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, anigif::support::GiflibReadFromMemory, &error);
    if (!gif) return -1;
    const int images = DGifSlurp(gif) == GIF_OK ? gif->ImageCount : -1;
    DGifCloseFile(gif, &error);
    return images;
}

void ParseGifBench(benchmark::State& state, const Bytes* bytes) {
    anigif::GifState gif;
    gif.GifBytes.Assign(1, *bytes);
    for (auto _ : state) benchmark::DoNotOptimize(ParseOnce(gif));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes->size()));
    state.counters["frames"] = ParseOnce(gif);
}

void GiflibSlurpBench(benchmark::State& state, const Bytes* bytes) {
    for (auto _ : state) benchmark::DoNotOptimize(SlurpOnce(*bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes->size()));
    state.counters["frames"] = SlurpOnce(*bytes);
}

void ParseVsGiflibBench(benchmark::State& state, const Bytes* bytes) {
    anigif::GifState gif;
    gif.GifBytes.Assign(1, *bytes);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(ParseOnce(gif));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(SlurpOnce(*bytes));
        const auto t2 = Clock::now();
        const double a = std::chrono::duration<double>(t1 - t0).count();
        const double b = std::chrono::duration<double>(t2 - t1).count();
        ours += a;
        theirs += b;
        state.SetIterationTime(a + b);  // the pair, so the run length follows the slower side
    }
    const double mb = static_cast<double>(bytes->size()) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["anigif_MBps"] = mb / ours;
    state.counters["giflib_MBps"] = mb / theirs;
    state.counters["parse_cost"] = ours / theirs;
}

// ---- encoding ----

// giflib's encoder on one frame: screen and image descriptors, a line per row
// (read in place, top image row first), into a reused in-memory buffer.
std::size_t GiflibEncode(Frame& frame, ColorMapObject* map, Bytes& out) {
    out.clear();
    int error = 0;
    GifFileType* gif = EGifOpen(&out, anigif::support::GiflibAppendToVector, &error);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
    for (int y = 0; y < kHeight; ++y)
        EGifPutLine(gif, frame.bits.data() + static_cast<std::size_t>(kHeight - 1 - y) * kWidth, kWidth);
    EGifCloseFile(gif, &error);
    return out.size();
}

ColorMapObject* GiflibColourMap() {
    const auto table = ColourTable();
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i) {
        const int32_t c = table[static_cast<std::size_t>(i)];
        colours[static_cast<std::size_t>(i)] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
    }
    return GifMakeMapObject(256, colours.data());
}

anigif::FrameRecord WholeFrame() {
    anigif::FrameRecord rec;
    rec.width = kWidth;
    rec.height = kHeight;
    return rec;
}

void BM_EncodeFrameStream(benchmark::State& state) {
    const auto& frames = Frames();
    const auto table = ColourTable();
    const anigif::FrameRecord rec = WholeFrame();
    std::size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const Bytes out = anigif::EncodeFrameStream(frames[i++ % frames.size()].View(), rec, table.data());
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
    state.counters["out_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

void BM_GiflibEGifPutLine(benchmark::State& state) {
    std::vector<Frame> frames = Frames();  // giflib's EGifPutLine takes writable lines
    ColorMapObject* map = GiflibColourMap();
    Bytes out;
    out.reserve(static_cast<std::size_t>(kWidth * kHeight) + 800);
    std::size_t i = 0, bytes = 0;
    for (auto _ : state) bytes += GiflibEncode(frames[i++ % frames.size()], map, out);
    GifFreeMapObject(map);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
    state.counters["out_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

void BM_EncodeVsGiflib(benchmark::State& state) {
    std::vector<Frame> frames = Frames();
    const auto table = ColourTable();
    const anigif::FrameRecord rec = WholeFrame();
    ColorMapObject* map = GiflibColourMap();
    Bytes theirsOut;
    theirsOut.reserve(static_cast<std::size_t>(kWidth * kHeight) + 800);
    double ours = 0, theirs = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        Frame& f = frames[i++ % frames.size()];
        const auto t0 = Clock::now();
        const Bytes out = anigif::EncodeFrameStream(f.View(), rec, table.data());
        benchmark::DoNotOptimize(out.data());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(GiflibEncode(f, map, theirsOut));
        const auto t2 = Clock::now();
        const double a = std::chrono::duration<double>(t1 - t0).count();
        const double b = std::chrono::duration<double>(t2 - t1).count();
        ours += a;
        theirs += b;
        state.SetIterationTime(a + b);  // the pair, so the run length follows the slower side
    }
    GifFreeMapObject(map);
    const double mpix = static_cast<double>(kWidth) * kHeight * static_cast<double>(state.iterations()) / 1e6;
    state.counters["anigif_Mpixps"] = mpix / ours;
    state.counters["giflib_Mpixps"] = mpix / theirs;
    state.counters["speedup"] = theirs / ours;
}

// The largest GIF under ANIGIF_CORPUS that giflib reads (empty when none),
// and its path relative to the corpus.
Bytes LargestCorpusGif(std::string& name) {
    const char* root = std::getenv("ANIGIF_CORPUS");
    Bytes best;
    if (!root || !*root || !std::filesystem::is_directory(root)) return best;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || e.path().extension() != ".gif" || e.file_size() <= best.size()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (SlurpOnce(b) > 0) {
            best = std::move(b);
            name = std::filesystem::relative(e.path(), root).generic_string();
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    static const Bytes& animation = Animation();
    benchmark::RegisterBenchmark("ParseGif/animation", ParseGifBench, &animation);
    benchmark::RegisterBenchmark("DGifSlurp/animation", GiflibSlurpBench, &animation);
    benchmark::RegisterBenchmark("ParseVsGiflib/animation", ParseVsGiflibBench, &animation)->UseManualTime();
    static std::string corpusName;
    static const Bytes corpus = LargestCorpusGif(corpusName);
    if (!corpus.empty()) {
        benchmark::AddCustomContext("corpus_largest", corpusName);
        benchmark::RegisterBenchmark("ParseGif/corpus_largest", ParseGifBench, &corpus);
        benchmark::RegisterBenchmark("DGifSlurp/corpus_largest", GiflibSlurpBench, &corpus);
        benchmark::RegisterBenchmark("ParseVsGiflib/corpus_largest", ParseVsGiflibBench, &corpus)->UseManualTime();
    }
    benchmark::RegisterBenchmark("EncodeFrameStream/640x480", BM_EncodeFrameStream);
    benchmark::RegisterBenchmark("EGifPutLine/640x480", BM_GiflibEGifPutLine);
    benchmark::RegisterBenchmark("EncodeVsGiflib/640x480", BM_EncodeVsGiflib)->UseManualTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

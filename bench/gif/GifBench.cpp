// Throughput of the GIF layer against giflib on the same data:
//  - ParseGif (headers and sub-block lengths only) against DGifSlurp (full
//    decode) on a large multi-frame GIF: 120 frames of 640 x 480, written by
//    our own encoder, and, when ANIGIF_CORPUS is set, the largest corpus GIF
//    that giflib accepts;
//  - the own LZW decoder over every image against DGifSlurp of the same
//    bytes, on that animation, on 528 x 304 and 1280 x 720 ones, on the
//    animations the peer comparison measures (viewer-like, 720p full and
//    partial frames, the disposal mix), on the three largest corpus GIFs
//    giflib reads and on any files named in ANIGIF_BENCH_GIFS (paths
//    separated by ':') (MB/s of the file, Mpix/s), and alone into top-down
//    rows that follow one another and into bottom-up rows with room between
//    them, as a frame store holds them;
//  - EncodeFrameStream against giflib's EGifPutLine with the same 256-colour
//    table on the same 8-bit frames.
// The *VsGiflib benchmarks run both sides in each iteration (their time is the
// pair's) and report each side's rate and the ratio as counters: parse_cost
// (our time / giflib's; small is good) and speedup (giflib's time / ours; 1 or
// more means at least as fast).

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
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
#include "gif/LzwDecoder.h"
#include "bench/peers/TestFiles.h"
#include "tests/gif/LzwOracle.h"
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

// Moving rings centred on (cx, height / 2) over a gradient with a little
// noise, as bottom-up rows `stride` bytes apart: compresses like a rendered
// animation, neither flat nor random.
void DrawRings(uint8_t* bits, int stride, int width, int height, int cx, int t, std::mt19937& rng) {
    const int cy = height / 2;
    for (int r = 0; r < height; ++r) {
        const int y = height - 1 - r;
        for (int x = 0; x < width; ++x) {
            const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            int v = ((d2 >> 7) + t * 3) & 0x3F;
            v = v < 32 ? v : 63 - v;
            v = v * 4 + (x + y) / 64;
            if ((rng() & 15) == 0) v += static_cast<int>(rng() % 5);
            bits[static_cast<std::size_t>(r * stride + x)] = static_cast<uint8_t>(v);
        }
    }
}

const std::vector<Frame>& Frames() {
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> out(kFrames);
        std::mt19937 rng(5);
        for (int t = 0; t < kFrames; ++t) {
            Bytes& b = out[static_cast<std::size_t>(t)].bits;
            b.resize(static_cast<std::size_t>(kWidth * kHeight));
            DrawRings(b.data(), kWidth, kWidth, kHeight, 320 + 200 * (t % 40 - 20) / 20, t, rng);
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

// A GIF89a header with the 256-colour table over a width x height screen.
Bytes HeaderWithTable(int width, int height) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    PutWord(b, width);
    PutWord(b, height);
    b.insert(b.end(), {0xF7, 0x00, 0x00});
    const auto table = ColourTable();
    for (int i = 0; i < 256; ++i) {
        const int32_t c = table[static_cast<std::size_t>(i)];
        b.insert(b.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
    return b;
}

// One whole-screen frame: a graphic control extension, the image descriptor
// and the encoder's image data.
void AppendFrame(Bytes& b, const anigif::PixelView& view, int width, int height) {
    b.insert(b.end(), {0x21, 0xF9, 0x04, 0x04, 0x04, 0x00, 0x00, 0x00, 0x2C});
    PutWord(b, 0);
    PutWord(b, 0);
    PutWord(b, width);
    PutWord(b, height);
    b.insert(b.end(), {0x00, 0x08});
    const Bytes data = anigif::CompressIndices(view, 0, width, height);
    b.insert(b.end(), data.begin(), data.end());
}

// The animation as one GIF89a stream: global table, loop extension, the frames.
const Bytes& Animation() {
    static const Bytes gif = [] {
        Bytes b = HeaderWithTable(kWidth, kHeight);
        b.insert(b.end(), {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0, 0, 0});
        for (const Frame& f : Frames()) AppendFrame(b, f.View(), kWidth, kHeight);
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

// Runs our side and giflib's once in each iteration, timing each; the
// iteration's time is the pair's, so the run length follows the slower side.
// Gives the seconds each side took in all.
template <typename Ours, typename Theirs>
std::pair<double, double> TimeBoth(benchmark::State& state, Ours ours, Theirs theirs) {
    double a = 0, b = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        theirs();
        const auto t2 = Clock::now();
        const double da = std::chrono::duration<double>(t1 - t0).count();
        const double db = std::chrono::duration<double>(t2 - t1).count();
        a += da;
        b += db;
        state.SetIterationTime(da + db);
    }
    return {a, b};
}

void ParseVsGiflibBench(benchmark::State& state, const Bytes* bytes) {
    anigif::GifState gif;
    gif.GifBytes.Assign(1, *bytes);
    const auto [ours, theirs] = TimeBoth(
        state, [&] { benchmark::DoNotOptimize(ParseOnce(gif)); }, [&] { benchmark::DoNotOptimize(SlurpOnce(*bytes)); });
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

// ---- decoding ----

// Every image of a GIF decoded by the own LZW decoder into one reused buffer:
// top-down rows that follow one another, as the picture's own indices, or
// bottom-up rows 4-byte aligned with room between them, as a frame store
// holds them.
struct OwnDecode {
    static constexpr std::ptrdiff_t kRoom = 16;
    explicit OwnDecode(const Bytes& gif, bool bottomUp = false)
        : images(anigif::test::Images(gif)), bottomUp(bottomUp) {
        std::size_t most = 0;
        for (const auto& im : images) {
            most = std::max(most, static_cast<std::size_t>(Stride(im)) * std::size_t(im.height));
            pixels += static_cast<uint64_t>(im.width) * static_cast<uint64_t>(im.height);
        }
        rows.resize(most);
    }
    std::ptrdiff_t Stride(const anigif::test::ImageData& im) const {
        return bottomUp ? (im.width + 3) / 4 * 4 + kRoom : im.width;
    }
    uint64_t Run(const Bytes& gif) {
        uint64_t reached = 0;
        for (const auto& im : images) {
            const std::ptrdiff_t stride = Stride(im);
            uint8_t* top = rows.data() + (bottomUp ? stride * (im.height - 1) : 0);
            reached += decoder.Decode(gif.data() + im.offset, im.size,
                                      {top, bottomUp ? -stride : stride, im.width, im.height, im.interlaced}).pixels;
        }
        return reached;
    }
    std::vector<anigif::test::ImageData> images;
    bool bottomUp;
    uint64_t pixels = 0;
    Bytes rows;
    anigif::LzwDecoder decoder;
};

void LzwDecodeBench(benchmark::State& state, const Bytes* bytes, bool bottomUp) {
    OwnDecode own(*bytes, bottomUp);
    for (auto _ : state) benchmark::DoNotOptimize(own.Run(*bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes->size()));
    state.counters["Mpixps"] = benchmark::Counter(static_cast<double>(own.pixels) * static_cast<double>(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

// Both decoders on the same bytes in each iteration: the own decoder over
// every image, and giflib's DGifSlurp of the whole stream. decode_cost is our
// time over giflib's (0.5 or less is the aim).
void DecodeVsGiflibBench(benchmark::State& state, const Bytes* bytes) {
    OwnDecode own(*bytes);
    const auto [ours, theirs] = TimeBoth(
        state, [&] { benchmark::DoNotOptimize(own.Run(*bytes)); }, [&] { benchmark::DoNotOptimize(SlurpOnce(*bytes)); });
    const double n = static_cast<double>(state.iterations());
    const double mb = static_cast<double>(bytes->size()) * n / 1e6, mpix = static_cast<double>(own.pixels) * n / 1e6;
    state.counters["anigif_MBps"] = mb / ours;
    state.counters["giflib_MBps"] = mb / theirs;
    state.counters["anigif_Mpixps"] = mpix / ours;
    state.counters["giflib_Mpixps"] = mpix / theirs;
    state.counters["decode_cost"] = ours / theirs;
    state.counters["frames"] = static_cast<double>(own.images.size());
}

// An animation of `frames` frames of width x height of rings, written by the
// project's encoder.
Bytes RingsAnimation(int width, int height, int frames) {
    Bytes b = HeaderWithTable(width, height);
    std::mt19937 rng(7);
    const int stride = (width + 3) / 4 * 4;
    Bytes bits(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    for (int t = 0; t < frames; ++t) {
        DrawRings(bits.data(), stride, width, height, width / 2 + (width / 3) * (t % 20 - 10) / 10, t, rng);
        AppendFrame(b, {bits.data(), stride, height}, width, height);
    }
    b.push_back(0x3B);
    return b;
}

// The largest GIFs under ANIGIF_CORPUS that giflib reads (none when it is
// unset), with their paths relative to the corpus, largest first.
std::vector<std::pair<std::string, Bytes>> LargestCorpusGifs(std::size_t count) {
    std::vector<std::pair<std::string, Bytes>> best;
    const char* root = std::getenv("ANIGIF_CORPUS");
    if (!root || !*root || !std::filesystem::is_directory(root)) return best;
    std::vector<std::pair<std::uintmax_t, std::filesystem::path>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".gif") files.emplace_back(e.file_size(), e.path());
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [size, path] : files) {
        if (best.size() == count) break;
        std::ifstream in(path, std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (SlurpOnce(b) > 0) best.emplace_back(std::filesystem::relative(path, root).generic_string(), std::move(b));
    }
    return best;
}

// The files named in ANIGIF_BENCH_GIFS (paths separated by ':') that giflib
// reads, by file name.
std::vector<std::pair<std::string, Bytes>> NamedGifs() {
    std::vector<std::pair<std::string, Bytes>> out;
    const char* list = std::getenv("ANIGIF_BENCH_GIFS");
    if (!list) return out;
    std::string rest = list;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::filesystem::path path = rest.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
        std::ifstream in(path, std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (SlurpOnce(b) > 0) out.emplace_back(path.filename().string(), std::move(b));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    static const Bytes& animation = Animation();
    benchmark::RegisterBenchmark("ParseGif/animation", ParseGifBench, &animation);
    benchmark::RegisterBenchmark("DGifSlurp/animation", GiflibSlurpBench, &animation);
    benchmark::RegisterBenchmark("ParseVsGiflib/animation", ParseVsGiflibBench, &animation)->UseManualTime();
    static const auto corpus = LargestCorpusGifs(3);
    if (!corpus.empty()) {
        const Bytes* largest = &corpus.front().second;
        benchmark::AddCustomContext("corpus_largest", corpus.front().first);
        benchmark::RegisterBenchmark("ParseGif/corpus_largest", ParseGifBench, largest);
        benchmark::RegisterBenchmark("DGifSlurp/corpus_largest", GiflibSlurpBench, largest);
        benchmark::RegisterBenchmark("ParseVsGiflib/corpus_largest", ParseVsGiflibBench, largest)->UseManualTime();
    }

    static const Bytes small = RingsAnimation(528, 304, 20), large = RingsAnimation(1280, 720, 10);
    std::vector<std::pair<std::string, const Bytes*>> decoded = {
        {"animation_640x480", &animation}, {"rings_528x304", &small}, {"rings_1280x720", &large}};
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const std::string key = "corpus_" + std::to_string(i + 1);
        benchmark::AddCustomContext(key, corpus[i].first);
        decoded.emplace_back(key, &corpus[i].second);
    }
    static const Bytes viewerLike = anigif::peers::MakeViewerLike(), hd720 = anigif::peers::MakeHd720(),
                       hd720Partial = anigif::peers::MakeHd720Partial(), disposalMix = anigif::peers::MakeDisposalMix();
    decoded.insert(decoded.end(), {{"viewer_like", &viewerLike},
                                   {"hd720", &hd720},
                                   {"hd720_partial", &hd720Partial},
                                   {"disposal_mix", &disposalMix}});
    static const auto named = NamedGifs();
    for (const auto& [name, bytes] : named) decoded.emplace_back(name, &bytes);
    for (const auto& [name, bytes] : decoded) {
        benchmark::RegisterBenchmark(("LzwDecode/" + name).c_str(), LzwDecodeBench, bytes, false);
        benchmark::RegisterBenchmark(("LzwDecodeBottomUp/" + name).c_str(), LzwDecodeBench, bytes, true);
        benchmark::RegisterBenchmark(("DecodeVsGiflib/" + name).c_str(), DecodeVsGiflibBench, bytes)->UseManualTime();
    }
    benchmark::RegisterBenchmark("EncodeFrameStream/640x480", BM_EncodeFrameStream);
    benchmark::RegisterBenchmark("EGifPutLine/640x480", BM_GiflibEGifPutLine);
    benchmark::RegisterBenchmark("EncodeVsGiflib/640x480", BM_EncodeVsGiflib)->UseManualTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

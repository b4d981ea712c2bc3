// The generator's real output: the conicgen program is run into a temporary
// folder, its file is held to the animation's format facts, decoded with
// giflib and composed frame over frame, and compared with the frames the
// generator's own code quantises in this process.

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/conicgen/AnimationWriter.h"
#include "tools/conicgen/AssetFacts.h"
#include "tools/conicgen/ConicScene.h"
#include "tools/conicgen/Quantise.h"
#include "tests/support/GiflibMemory.h"

namespace {

namespace fs = std::filesystem;

// What one run left behind. The defaults describe a run that did not start: when no temporary
// folder can be made, status stays -1 and both log and gif stay empty, so a check for status 0
// fails.
struct GeneratorRun {
    int status = -1;
    std::string log;
    std::vector<uint8_t> gif;
};

// A file that cannot be opened gives an empty vector rather than an error, so callers check for
// emptiness themselves.
std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the installed-alike program exactly as a person would: conicgen OUT.gif.
GeneratorRun RunGenerator() {
    std::string dirTemplate = (fs::path(::testing::TempDir()) / "conicgen-XXXXXX").string();
    GeneratorRun run;
    // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, so dirTemplate holds
    // the real folder name only after this call succeeds.
    if (!mkdtemp(dirTemplate.data())) return run;
    const fs::path dir = dirTemplate;
    const fs::path gif = dir / "conics.gif", log = dir / "log.txt";
    // The quotes keep paths with spaces in one piece. 2>&1 has to follow the redirection to the
    // log, or error messages would miss the file.
    const std::string command = std::string("\"") + CONICGEN_PATH + "\" \"" + gif.string() + "\" > \"" + log.string() + "\" 2>&1";
    run.status = std::system(command.c_str());
    // Both files are read into memory before remove_all deletes the folder that holds them.
    const std::vector<uint8_t> text = ReadFile(log);
    run.log.assign(text.begin(), text.end());
    run.gif = ReadFile(gif);
    fs::remove_all(dir);
    return run;
}

// No lines give an empty string, so comparing the result with "" passes only when nothing was
// reported, and a failure prints each line on a row of its own.
std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& line : v) s += "\n  " + line;
    return s;
}

TEST(GeneratedAsset, FileHasEveryFormatFact) {
    const GeneratorRun run = RunGenerator();
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_FALSE(run.gif.empty()) << run.log;
    EXPECT_EQ(Joined(anigif::conicgen::CheckAssetFacts(run.gif)), "");
    EXPECT_NE(run.log.find("51 frames"), std::string::npos) << run.log;
}

// Tells whether a pixel changed from the previous frame. frame counts from 0 and must be at least
// 1, because frame - 1 is read too. Pixels lie row by row: with a width of 10, (3, 2) is entry 23.
bool Differs(const anigif::conicgen::IndexedAnimation& a, int frame, int x, int y) {
    const std::size_t i = static_cast<std::size_t>(y) * a.width + x;
    return a.frames[frame - 1][i] != a.frames[frame][i];
}

TEST(GeneratedAsset, FileDecodesToTheQuantisedFramesAndIsReproducible) {
    // These frames serve as the reference for the whole test: their encoding is compared with the
    // program's bytes, and the decoded file is compared with them pixel by pixel.
    const anigif::conicgen::IndexedAnimation animation = anigif::conicgen::QuantiseFrames(anigif::conicgen::RenderAnimation());
    const anigif::conicgen::EncodedAnimation encoded = anigif::conicgen::EncodeAnimation(animation);
    ASSERT_EQ(animation.frames.size(), 51u);
    const int w = animation.width, h = animation.height;

    // The transparent index is never a colour, and the table has room for it.
    EXPECT_LE(animation.colourCount, 255);
    // A pixel holding the transparent index would be skipped when the frames are composed below,
    // and the older picture would show through instead.
    for (std::size_t f = 0; f < animation.frames.size(); ++f) {
        EXPECT_EQ(std::count(animation.frames[f].begin(), animation.frames[f].end(), anigif::conicgen::kTransparentIndex), 0)
            << "frame " << f + 1;
    }

    // Another process, the program itself, writes the same bytes.
    const GeneratorRun run = RunGenerator();
    ASSERT_EQ(run.status, 0) << run.log;
    // The vectors are compared inside EXPECT_TRUE so that a failure prints the two sizes and not
    // every byte.
    EXPECT_TRUE(run.gif == encoded.bytes) << "the program wrote " << run.gif.size() << " bytes, this process "
                                          << encoded.bytes.size();

    // giflib keeps the address of reader and reads through it, so reader has to outlive gif.
    anigif::support::GiflibMemoryInput reader(run.gif);
    int err = 0;
    GifFileType* gif = DGifOpen(&reader, anigif::support::GiflibReadFromMemory, &err);
    ASSERT_NE(gif, nullptr) << GifErrorString(err);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    ASSERT_EQ(gif->ImageCount, 51);
    ASSERT_NE(gif->SColorMap, nullptr);
    ASSERT_EQ(gif->SColorMap->ColorCount, 256);
    for (int i = 0; i < 256; ++i) {
        const GifColorType c = gif->SColorMap->Colors[i];
        // Packs the colour as red, green, blue from the high byte down: 0x12, 0x34 and 0x56 become
        // 0x123456. Unused entries are compared as well.
        EXPECT_EQ((uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue, animation.palette[i]) << "entry " << i;
    }

    // Disposal 0 throughout: each frame is drawn over the picture before it,
    // its transparent pixels leaving that picture showing.
    std::vector<uint8_t> screen(static_cast<std::size_t>(w) * h, 0);
    for (int f = 0; f < gif->ImageCount; ++f) {
        const SavedImage& image = gif->SavedImages[f];
        const GifImageDesc& d = image.ImageDesc;
        GraphicsControlBlock gcb;
        // A frame without a graphics control block fails here. If the block marks no transparent
        // colour, giflib reports -1, which equals no pixel byte, so every pixel is then drawn.
        ASSERT_EQ(DGifSavedExtensionToGCB(gif, f, &gcb), GIF_OK);
        // These two bounds keep the writes to screen below inside its w * h entries.
        ASSERT_LE(d.Left + d.Width, w);
        ASSERT_LE(d.Top + d.Height, h);
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const uint8_t c = image.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
                if (gcb.TransparentColor == c) continue;
                // The source row is d.Width long, the screen row w. With w 100, Left 10, Top 5 and
                // Width 20, pixel (2, 1) is read from entry 22 and written to entry 612.
                screen[static_cast<std::size_t>(d.Top + y) * w + d.Left + x] = c;
            }
        const auto& expected = animation.frames[f];
        // screen carries over from frame to frame and is not corrected after a mismatch, so one
        // wrong frame can make later ones fail too; look at the first failure.
        const auto mismatch = std::mismatch(screen.begin(), screen.end(), expected.begin());
        if (mismatch.first != screen.end()) {
            const std::size_t at = static_cast<std::size_t>(mismatch.first - screen.begin());
            ADD_FAILURE() << "frame " << f + 1 << " composes to index " << int{*mismatch.first} << " at (" << at % w
                          << ", " << at / w << "), the quantised frame has " << int{*mismatch.second};
        }

        // The rectangle is the smallest one: each of its four edges holds a
        // pixel that changed.
        if (f == 0) continue;
        // The first frame has no predecessor to differ from. For the others, an edge without a
        // changed pixel could be trimmed away. A corner pixel counts for both of its edges, so a
        // 1x1 rectangle passes with a single change.
        bool top = false, bottom = false, left = false, right = false;
        for (int x = d.Left; x < d.Left + d.Width; ++x) {
            top = top || Differs(animation, f, x, d.Top);
            bottom = bottom || Differs(animation, f, x, d.Top + d.Height - 1);
        }
        for (int y = d.Top; y < d.Top + d.Height; ++y) {
            left = left || Differs(animation, f, d.Left, y);
            right = right || Differs(animation, f, d.Left + d.Width - 1, y);
        }
        EXPECT_TRUE(top && bottom && left && right) << "frame " << f + 1 << " is not the smallest changed rectangle";
    }
    DGifCloseFile(gif, &err);
}

// Strongly red pixels, the section curve, above and below the apex.
struct RedRows {
    bool above = false;
    bool below = false;
};

// Screen rows grow downwards, so above means a smaller y. Rows within 6 of the apex count for
// neither side: with apexY 100, above ends at row 93 and below starts at row 107.
RedRows SectionAroundApex(const QImage& image, double apexY) {
    RedRows rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Brightness alone would let white through, so red must also lead the other channels:
            // (200, 60, 60) passes, while (255, 255, 255) fails with a lead of 0.
            if (qRed(p) > 150 && qRed(p) - qGreen(p) > 100 && qRed(p) - qBlue(p) > 90) {
                if (y < apexY - 6) rows.above = true;
                if (y > apexY + 6) rows.below = true;
            }
        }
    return rows;
}

TEST(GeneratedAsset, SweepCutsOneNappeAndThenBoth) {
    const std::vector<anigif::conicgen::FrameSpec> sweep = anigif::conicgen::SweepSchedule();
    ASSERT_EQ(sweep.size(), 51u);
    EXPECT_EQ(sweep.front().kind, anigif::conicgen::ConicKind::Circle);
    EXPECT_EQ(sweep.front().tiltDegrees, 0.0);
    int parabolas = 0, hyperbolas = 0, ellipses = 0;
    for (std::size_t f = 0; f < sweep.size(); ++f) {
        parabolas += sweep[f].kind == anigif::conicgen::ConicKind::Parabola;
        hyperbolas += sweep[f].kind == anigif::conicgen::ConicKind::Hyperbola;
        ellipses += sweep[f].kind == anigif::conicgen::ConicKind::Ellipse;
        if (sweep[f].kind == anigif::conicgen::ConicKind::Parabola) {
            // The section is a parabola when the plane runs parallel to a generator of the cone.
            // Tilt is measured from the circle's plane, so a half angle of 30 degrees would need a
            // tilt of 60.
            EXPECT_DOUBLE_EQ(sweep[f].tiltDegrees, 90.0 - anigif::conicgen::kHalfAngleDegrees) << "frame " << f + 1;
        }
        if (f > 0) {
            EXPECT_NE(sweep[f].tiltDegrees, sweep[f - 1].tiltDegrees) << "frame " << f + 1 << " repeats";
        }
    }
    EXPECT_GE(parabolas, 1);
    EXPECT_GE(hyperbolas, 1);
    EXPECT_GE(ellipses, 1);

    // A plane less steep than the generators meets the upper nappe only; the
    // steepest plane cuts both, one branch of the hyperbola on each.
    const anigif::conicgen::ConicScene scene;
    const double apexY = scene.ApexOnScreen().y();
    // Dereferencing the result is valid because the size was asserted above. Among equal tilts
    // max_element picks the first.
    const auto steepest = std::max_element(sweep.begin(), sweep.end(), [](const auto& a, const auto& b) {
        return a.tiltDegrees < b.tiltDegrees;
    });
    for (const anigif::conicgen::FrameSpec& f : sweep) {
        // Hyperbolas other than the steepest are left out. The test compares addresses, so f must
        // stay a reference into sweep; a copy would match nothing and every hyperbola would be
        // skipped.
        if (f.kind == anigif::conicgen::ConicKind::Hyperbola && &f != &*steepest) continue;
        const RedRows red = SectionAroundApex(scene.Render(f), apexY);
        EXPECT_TRUE(red.above) << anigif::conicgen::ConicName(f.kind) << " at " << f.tiltDegrees;
        // Checks both directions: the hyperbola must show red below the apex, and the other
        // sections must show none there.
        EXPECT_EQ(red.below, f.kind == anigif::conicgen::ConicKind::Hyperbola) << anigif::conicgen::ConicName(f.kind) << " at "
                                                                       << f.tiltDegrees;
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The frames carry text, which needs a GUI application; no display is used.
    int qtArgc = 3;
    // Qt gets its own argument list, apart from the one GoogleTest parses. QGuiApplication keeps
    // referring to qtArgc and qtArgv, so they live in main until the tests are done, and qtArgc
    // must match the number of strings before the null.
    char app[] = "asset_generator_tests", platform[] = "-platform", offscreen[] = "offscreen";
    char* qtArgv[] = {app, platform, offscreen, nullptr};
    QGuiApplication gui(qtArgc, qtArgv);
    return RUN_ALL_TESTS();
}

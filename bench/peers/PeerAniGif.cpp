// The project's player, ucAniGIF, at run time in the headless host: the
// host's surface is what it paints into, its virtual clock what it plays by.

#include <optional>

#include "bench/peers/Peers.h"
#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "platform/headless/HeadlessHost.h"

namespace anigif::peers {
namespace {

constexpr int32_t kActionPlay = 1;
constexpr int32_t kActionStep = 3;
// Actual size, and the control keeps its size: the host is made at the
// animation's size already, and a resize would only have the headless host
// make its surface anew inside every load.
constexpr int32_t kStretchActualSize = 0;
constexpr int32_t kDelayNone = 0;          // every frame is built inside the load

// COLORREF is 0x00BBGGRR.
constexpr anigif::platform::COLORREF kBackgroundRef =
    ((kBackground & 0xFF) << 16) | (kBackground & 0xFF00) | ((kBackground >> 16) & 0xFF);

class AniGifPeer final : public Peer {
public:
    AniGifPeer(const Input& input, int64_t pixelBudget)
        : form_(std::make_shared<anigif::platform::HeadlessForm>()),
          host_(form_, input.screenWidth, input.screenHeight, kBackgroundRef),
          input_(input),
          pixelBudget_(pixelBudget) {
        host_.setUserMode(true);
        FillArray();
    }
    ~AniGifPeer() override { Unload(); }

    bool Load(bool everything) override {
        if (!LoadOnly(everything)) return false;
        // Frame 1 composed and on the surface, painted once: by the load
        // itself where it repaints, else by one host repaint.
        if (host_.repaintCount() == repaintsBefore_) host_.Refresh();
        return gif_->CurrentFrameIndex() == 1;
    }

    bool CanBuild() const override { return true; }
    // Every frame built inside the load; whatever the load paints is part of it.
    bool Build() override { return LoadOnly(true); }

    bool ComposeNext() override {
        gif_->SetAction(kActionStep);  // next frame, paused, repainted at once
        return gif_->CurrentFrameIndex() > 0;
    }

    void Present() override {}  // every paint already lands on the surface

    void StartPlayback() override {
        gif_->SetLoops(0);  // forever, so that steady playback never runs out
        gif_->SetAction(kActionPlay);
        const auto& calls = form_->timerCalls();
        timer_.reset();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->kind == anigif::platform::HeadlessForm::TimerCall::Set) {
                timer_ = std::make_pair(it->window, it->id);
                break;
            }
    }

    // One tick of the frame timer: the player kills it, advances, has the
    // host repaint (background, then its paint) and sets it again.
    bool PlayNext() override {
        if (input_.frames == 1) {
            // A still picture sets no frame timer: what it shows in steady
            // playback is one repaint.
            host_.Refresh();
        } else {
            if (!timer_) return false;
            const std::optional<uint64_t> due = form_->dueTime(timer_->first, timer_->second);
            if (!due) return false;
            form_->advance(*due - form_->now());
        }
        // The host and the form keep a record of every call; long runs would
        // only grow them.
        if (++ticks_ % 4096 == 0) {
            form_->clearRecords();
            host_.clearRecords();
        }
        return true;
    }

    const uint8_t* SurfaceBits() const override { return host_.surfaceBits(); }
    int SurfaceWidth() const override { return host_.surfaceWidth(); }
    int SurfaceHeight() const override { return host_.surfaceHeight(); }
    std::size_t SurfaceStride() const override { return host_.surfaceStride(); }

private:
    bool LoadOnly(bool everything) {
        Unload();
        gif_ = std::make_unique<anigif::ucAniGIF>(host_);
        host_.attach(*gif_);
        gif_->SetStretch(kStretchActualSize);
        if (pixelBudget_ > 0) anigif::ucAniGIFTestPeer::SetPixelBudget(*gif_, pixelBudget_);
        if (everything) gif_->SetDelayAnimation(kDelayNone);
        repaintsBefore_ = host_.repaintCount();
        // Handed over, as a caller that is done with its bytes does: the
        // player keeps the array's storage, as QMovie and giflib read theirs
        // in place. The array is made when the peer is, outside the timing;
        // only a second load on the same peer fills it again.
        if (array_.bytes.empty()) FillArray();
        return gif_->LoadAnimatedGIF_Array(std::move(array_));
    }

    // The array is how the player takes bytes in memory.
    void FillArray() {
        array_ = {};
        array_.lbound = 0;
        array_.dims = {static_cast<long>(input_.size)};
        array_.bytes.assign(input_.bytes, input_.bytes + input_.size);
    }

    void Unload() {
        if (!gif_) return;
        host_.detach();
        gif_.reset();  // before the host, which it still calls on the way out
        timer_.reset();
    }

    std::shared_ptr<anigif::platform::HeadlessForm> form_;
    anigif::platform::HeadlessHost host_;
    Input input_;
    anigif::platform::ByteArray array_;
    std::unique_ptr<anigif::ucAniGIF> gif_;
    std::optional<std::pair<anigif::platform::HWND, uintptr_t>> timer_;
    uint64_t ticks_ = 0;
    int repaintsBefore_ = 0;
    int64_t pixelBudget_ = 0;  // 0: the player's own
};

}  // namespace

std::unique_ptr<Peer> MakeAniGifPeer(const Input& input) { return std::make_unique<AniGifPeer>(input, 0); }

// A budget just above what the player needs for a picture that is right: the
// 32-bit canvas, a save buffer as large as it for frames that restore what
// they covered, and one 8-bit frame of the logical screen's size, with room
// for row padding. Any longer animation is then decoded frame by frame on show.
std::unique_ptr<Peer> MakeAniGifBudgetPeer(const Input& input) {
    const int64_t pixels = int64_t{input.screenWidth} * input.screenHeight;
    return std::make_unique<AniGifPeer>(input, 9 * pixels + (int64_t{64} << 10));
}

}  // namespace anigif::peers

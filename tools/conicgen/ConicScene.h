#pragma once
// The picture of the viewer's animation: a shaded double cone seen in
// perspective and a cutting plane that tilts from horizontal to nearly
// vertical and back, with the section curve drawn bold. The cone, its rims and
// the background are rendered once and reused unchanged in every frame, so
// that from one frame to the next only the plane, the curve and the name of
// the conic change.

#include <QImage>
#include <QPointF>

#include <memory>
#include <vector>

namespace anigif::conicgen {

constexpr int kWidth = 528;
constexpr int kHeight = 304;
constexpr int kFrameCount = 51;

enum class ConicKind { Circle, Ellipse, Parabola, Hyperbola };

struct FrameSpec {
    double tiltDegrees = 0.0;  // the plane's angle to the horizontal
    ConicKind kind = ConicKind::Circle;
};

// The cone's half-angle at the apex; a plane tilted by 90 minus this cuts a parabola.
constexpr double kHalfAngleDegrees = 30.0;

// The tilt of each of the 51 frames: up from horizontal through the parabola
// into the hyperbolas, and back down through the parabola again, so that the
// loop closes on the circle of frame 1.
std::vector<FrameSpec> SweepSchedule();

// The name shown in the picture, in the window's language.
const char* ConicName(ConicKind kind);

class ConicScene {
public:
    ConicScene();
    ConicScene(const ConicScene&) = delete;
    ConicScene& operator=(const ConicScene&) = delete;
    ~ConicScene();

    // One frame, 528 x 304, Format_RGB32. Needs a QGuiApplication for the text.
    QImage Render(const FrameSpec& frame) const;

    // The unchanging part alone: background, cone and rims.
    const QImage& Still() const;

    // Where the apex, the point the two nappes share, lands in the picture.
    QPointF ApexOnScreen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Every frame of the schedule, in order.
std::vector<QImage> RenderAnimation();

}  // namespace anigif::conicgen

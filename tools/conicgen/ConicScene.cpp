#include "tools/conicgen/ConicScene.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

namespace anigif::conicgen {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double Radians(double degrees) { return degrees * kPi / 180.0; }

// The model, in units of one nappe's height: the apex at the origin, the axis
// along y, each nappe ending in a rim circle at y = +1 or y = -1.
constexpr double kNappeHeight = 1.0;
const double kTanHalf = std::tan(Radians(kHalfAngleDegrees));
const double kRimRadius = kNappeHeight * kTanHalf;
// Length of a generator from the apex to the rim.
const double kGeneratorLength = kNappeHeight / std::cos(Radians(kHalfAngleDegrees));
// The cutting plane turns about a horizontal line through this point, a little
// in front of the axis, so that it never passes through the apex and the
// steep planes cut both nappes in a hyperbola of two clear branches.
constexpr double kPivotHeight = 0.40;
constexpr double kPivotFront = -0.18;
// Half extents of the drawn piece of plane: across (x) and in the slab |z|, |y| it is clipped to.
const double kPlaneHalfWidth = 1.95 * kRimRadius;
const double kPlaneHalfDepth = 1.3 * kRimRadius;
constexpr double kPlaneHalfHeight = 1.06 * kNappeHeight;
// Facets around each nappe; the cone's normal is constant along a generator,
// so each facet is a thin triangle from the apex to the rim with one flat colour.
constexpr int kSegments = 180;
constexpr int kCurveSamples = 4096;

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Normalised(Vec3 a) { return (1.0 / std::sqrt(Dot(a, a))) * a; }

struct Camera {
    Vec3 eye, right, up, forward;
    double focal = 1, cx = 0, cy = 0;

    static Camera LookAt(Vec3 eye, Vec3 target, double focal, double cx, double cy) {
        Camera c;
        c.eye = eye;
        c.forward = Normalised(target - eye);
        c.right = Normalised(Cross({0, 1, 0}, c.forward));
        c.up = Cross(c.forward, c.right);
        c.focal = focal;
        c.cx = cx;
        c.cy = cy;
        return c;
    }
    QPointF Project(Vec3 p) const {
        const Vec3 v = p - eye;
        const double z = Dot(v, forward);
        return {cx + focal * Dot(v, right) / z, cy - focal * Dot(v, up) / z};
    }
    double Depth(Vec3 p) const { return Dot(p - eye, forward); }
};

// Seen from a little above and to the side, so that the rims read as ellipses
// and the tilting plane shows its face.
Camera SceneCamera() {
    const double distance = 6.4, elevation = Radians(21.0), azimuth = Radians(-24.0);
    const Vec3 eye{distance * std::cos(elevation) * std::sin(azimuth), distance * std::sin(elevation),
                   -distance * std::cos(elevation) * std::cos(azimuth)};
    return Camera::LookAt(eye, {0, 0.02, 0}, 740.0, kWidth / 2.0, kHeight / 2.0 + 1.0);
}

// n . p = offset, with n = (0, cos t, -sin t): the plane rises away from the
// viewer as it tilts and always turns the same face towards the camera.
struct Plane {
    Vec3 normal;
    double offset = 0;
    double Side(Vec3 p) const { return Dot(normal, p) - offset; }
};

Plane CuttingPlane(double tiltDegrees) {
    const double t = Radians(tiltDegrees);
    const Vec3 n{0, std::cos(t), -std::sin(t)};
    return {n, Dot(n, {0, kPivotHeight, kPivotFront})};
}

// The piece of plane that is drawn: across the full width, and along the
// tilted direction as far as the slab around the cone reaches.
std::array<Vec3, 4> PlaneCorners(double tiltDegrees) {
    const double t = Radians(tiltDegrees);
    const double s = std::sin(t), c = std::cos(t);
    double lo = -1e9, hi = 1e9;
    if (c > 1e-12) {
        lo = std::max(lo, (-kPlaneHalfDepth - kPivotFront) / c);
        hi = std::min(hi, (kPlaneHalfDepth - kPivotFront) / c);
    }
    if (s > 1e-12) {
        lo = std::max(lo, (-kPlaneHalfHeight - kPivotHeight) / s);
        hi = std::min(hi, (kPlaneHalfHeight - kPivotHeight) / s);
    }
    auto at = [&](double x, double u) { return Vec3{x, kPivotHeight + u * s, kPivotFront + u * c}; };
    return {at(-kPlaneHalfWidth, lo), at(kPlaneHalfWidth, lo), at(kPlaneHalfWidth, hi), at(-kPlaneHalfWidth, hi)};
}

// True when the segment from the eye to q meets the (finite) cone before q.
bool Occluded(Vec3 eye, Vec3 q) {
    const Vec3 d = q - eye;
    const double k = kTanHalf * kTanHalf;
    const double a = d.x * d.x + d.z * d.z - k * d.y * d.y;
    const double b = 2 * (eye.x * d.x + eye.z * d.z - k * eye.y * d.y);
    const double c = eye.x * eye.x + eye.z * eye.z - k * eye.y * eye.y;
    std::array<double, 2> roots{};
    int count = 0;
    if (std::abs(a) < 1e-12) {
        if (std::abs(b) > 1e-12) roots[count++] = -c / b;
    } else {
        const double disc = b * b - 4 * a * c;
        if (disc < 0) return false;
        const double r = std::sqrt(disc);
        roots[count++] = (-b - r) / (2 * a);
        roots[count++] = (-b + r) / (2 * a);
    }
    for (int i = 0; i < count; ++i) {
        const double t = roots[i];
        if (t > 1e-6 && t < 1 - 1e-5 && std::abs(eye.y + t * d.y) <= kNappeHeight) return true;
    }
    return false;
}

struct Facet {
    std::array<Vec3, 3> corners;
    QColor colour;
    double depth = 0;
};

QColor Shade(QColor base, double intensity, double highlight) {
    auto channel = [&](int v) {
        return std::clamp(static_cast<int>(std::lround(v * intensity + 255.0 * highlight)), 0, 255);
    };
    return QColor(channel(base.red()), channel(base.green()), channel(base.blue()));
}

std::vector<Facet> ConeFacets(const Camera& cam) {
    const Vec3 light = Normalised({-0.6, 0.25, -0.75});
    const double sinA = std::sin(Radians(kHalfAngleDegrees)), cosA = std::cos(Radians(kHalfAngleDegrees));
    std::vector<Facet> facets;
    for (int nappe : {1, -1}) {
        for (int i = 0; i < kSegments; ++i) {
            const double a0 = 2 * kPi * i / kSegments, a1 = 2 * kPi * (i + 1) / kSegments;
            const double am = (a0 + a1) / 2;
            const Vec3 apex{0, 0, 0};
            const Vec3 r0{kRimRadius * std::cos(a0), nappe * kNappeHeight, kRimRadius * std::sin(a0)};
            const Vec3 r1{kRimRadius * std::cos(a1), nappe * kNappeHeight, kRimRadius * std::sin(a1)};
            const Vec3 outward{cosA * std::cos(am), -nappe * sinA, cosA * std::sin(am)};
            // The tangent plane along a generator passes through the apex, so
            // the side the camera sees is the same along the whole facet.
            const bool outside = Dot(outward, cam.eye) > 0;
            const Vec3 normal = outside ? outward : -1.0 * outward;
            const Vec3 centroid = (1.0 / 3.0) * (apex + r0 + r1);
            const Vec3 view = Normalised(cam.eye - centroid);
            const double diffuse = std::max(0.0, Dot(normal, light));
            const double glint = std::pow(std::max(0.0, Dot(normal, Normalised(light + view))), 28.0);
            const QColor colour = outside ? Shade(QColor(222, 164, 70), 0.30 + 0.72 * diffuse, 0.30 * glint)
                                          : Shade(QColor(176, 112, 48), 0.26 + 0.50 * diffuse, 0.0);
            facets.push_back({{apex, r0, r1}, colour, cam.Depth(centroid)});
        }
    }
    // Far to near: the inside of the far wall shows through the upper rim,
    // the near outside covers everything behind it.
    std::stable_sort(facets.begin(), facets.end(), [](const Facet& a, const Facet& b) { return a.depth > b.depth; });
    return facets;
}

QPolygonF Projected(const Camera& cam, const std::vector<Vec3>& pts) {
    QPolygonF poly;
    poly.reserve(static_cast<int>(pts.size()));
    for (const Vec3& p : pts) poly << cam.Project(p);
    return poly;
}

// Splits a polyline into the runs that are seen and the runs that lie behind
// the cone; consecutive runs share their boundary point so nothing gaps.
struct Run {
    bool visible = true;
    std::vector<Vec3> points;
};

std::vector<Run> VisibilityRuns(const Camera& cam, const std::vector<Vec3>& line) {
    std::vector<Run> runs;
    for (const Vec3& p : line) {
        const bool visible = !Occluded(cam.eye, p);
        if (runs.empty() || runs.back().visible != visible) {
            Run next{visible, {}};
            if (!runs.empty()) next.points.push_back(runs.back().points.back());
            runs.push_back(std::move(next));
        }
        runs.back().points.push_back(p);
    }
    return runs;
}

// The section: every generator through the apex, direction g(a), meets the
// plane once at s = offset / (n . g); the point lies on the drawn cone when
// |s| does not exceed the generator's length. One closed loop for the circle
// and the ellipses, open arcs ending on the rims otherwise.
std::optional<Vec3> SectionPoint(const Plane& plane, double a) {
    const double sinA = std::sin(Radians(kHalfAngleDegrees)), cosA = std::cos(Radians(kHalfAngleDegrees));
    const Vec3 g{sinA * std::cos(a), cosA, sinA * std::sin(a)};
    const double ng = Dot(plane.normal, g);
    if (std::abs(ng) < 1e-12) return std::nullopt;
    const double s = plane.offset / ng;
    if (std::abs(s) > kGeneratorLength) return std::nullopt;
    return s * g;
}

std::vector<std::vector<Vec3>> SectionCurve(const Plane& plane) {
    std::vector<double> angle(kCurveSamples);
    std::vector<std::optional<Vec3>> pts(kCurveSamples);
    for (int i = 0; i < kCurveSamples; ++i) {
        angle[i] = 2 * kPi * i / kCurveSamples;
        pts[i] = SectionPoint(plane, angle[i]);
    }
    if (std::all_of(pts.begin(), pts.end(), [](const auto& p) { return p.has_value(); })) {
        std::vector<Vec3> loop;
        for (const auto& p : pts) loop.push_back(*p);
        loop.push_back(*pts.front());
        return {loop};
    }
    // Ends of an arc sit on the rim: find the boundary angle between a sample
    // on the cone and one beyond it.
    auto boundary = [&](double inside, double outside) {
        for (int k = 0; k < 40; ++k) {
            const double mid = (inside + outside) / 2;
            (SectionPoint(plane, mid) ? inside : outside) = mid;
        }
        return *SectionPoint(plane, inside);
    };
    int start = 0;
    while (pts[start]) ++start;  // an angle off the cone, so no arc wraps around the start
    std::vector<std::vector<Vec3>> arcs;
    const double step = 2 * kPi / kCurveSamples;
    for (int k = 1; k <= kCurveSamples; ++k) {
        const int i = (start + k) % kCurveSamples;
        const int prev = (start + k - 1) % kCurveSamples;
        const double a = angle[start] + k * step, aPrev = a - step;
        if (!pts[i]) {
            if (pts[prev]) arcs.back().push_back(boundary(aPrev, a));
            continue;
        }
        if (!pts[prev]) arcs.push_back({boundary(a, aPrev)});
        arcs.back().push_back(*pts[i]);
    }
    return arcs;
}

std::vector<Vec3> RimCircle(int nappe) {
    std::vector<Vec3> rim;
    constexpr int n = 720;
    for (int i = 0; i <= n; ++i) {
        const double a = 2 * kPi * i / n;
        rim.push_back({kRimRadius * std::cos(a), nappe * kNappeHeight, kRimRadius * std::sin(a)});
    }
    return rim;
}

// Sutherland-Hodgman against the half-space on the camera's side of the plane.
std::vector<Vec3> ClipToCameraSide(const std::array<Vec3, 3>& tri, const Plane& plane, double cameraSign) {
    std::vector<Vec3> out;
    for (int i = 0; i < 3; ++i) {
        const Vec3 a = tri[i], b = tri[(i + 1) % 3];
        const double da = cameraSign * plane.Side(a), db = cameraSign * plane.Side(b);
        if (da >= 0) out.push_back(a);
        if ((da >= 0) != (db >= 0)) out.push_back(a + (da / (da - db)) * (b - a));
    }
    return out;
}

double SignedArea(const QPolygonF& poly) {
    double area = 0;
    for (int i = 0; i < poly.size(); ++i) {
        const QPointF& p = poly[i];
        const QPointF& q = poly[(i + 1) % poly.size()];
        area += p.x() * q.y() - q.x() * p.y();
    }
    return area / 2;
}

}  // namespace

std::vector<FrameSpec> SweepSchedule() {
    const double parabola = 90.0 - kHalfAngleDegrees;
    constexpr double steepest = 88.0;
    // Knots (frame index from 0, tilt); tilts between knots are linear, and the
    // two parabola frames sit exactly on a knot.
    const std::array<std::pair<int, double>, 5> knots{{{0, 0.0}, {18, parabola}, {30, steepest}, {37, parabola}, {51, 0.0}}};
    std::vector<FrameSpec> frames;
    for (int f = 0; f < kFrameCount; ++f) {
        std::size_t k = 0;
        while (knots[k + 1].first <= f) ++k;
        const auto [f0, t0] = knots[k];
        const auto [f1, t1] = knots[k + 1];
        const double tilt = f == f0 ? t0 : t0 + (t1 - t0) * (f - f0) / (f1 - f0);
        ConicKind kind = ConicKind::Hyperbola;
        if (f == f0 && tilt == 0.0) kind = ConicKind::Circle;
        else if (f == f0 && tilt == parabola) kind = ConicKind::Parabola;
        else if (tilt < parabola) kind = ConicKind::Ellipse;
        frames.push_back({tilt, kind});
    }
    return frames;
}

const char* ConicName(ConicKind kind) {
    switch (kind) {
    case ConicKind::Circle: return "CIRCONFERENZA";
    case ConicKind::Ellipse: return "ELLISSE";
    case ConicKind::Parabola: return "PARABOLA";
    case ConicKind::Hyperbola: return "IPERBOLE";
    }
    return "";
}

struct ConicScene::Impl {
    Camera cam = SceneCamera();
    std::vector<Facet> facets = ConeFacets(cam);
    QImage still;

    void PaintStill() {
        still = QImage(kWidth, kHeight, QImage::Format_RGB32);
        QPainter p(&still);
        p.setRenderHint(QPainter::Antialiasing, true);
        QLinearGradient sky(0, 0, 0, kHeight);
        sky.setColorAt(0.0, QColor(238, 242, 248));
        sky.setColorAt(1.0, QColor(198, 210, 228));
        p.fillRect(still.rect(), sky);
        for (const Facet& f : facets) {
            const QPolygonF tri = Projected(cam, {f.corners.begin(), f.corners.end()});
            // The pen of the facet's own colour closes the hairline seams that
            // antialiased neighbours would otherwise leave.
            p.setPen(QPen(f.colour, 0.9, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
            p.setBrush(f.colour);
            p.drawPolygon(tri);
        }
        p.setBrush(Qt::NoBrush);
        for (int nappe : {1, -1}) {
            for (const Run& run : VisibilityRuns(cam, RimCircle(nappe))) {
                if (!run.visible) continue;
                p.setPen(QPen(QColor(112, 68, 24), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.drawPolyline(Projected(cam, run.points));
            }
        }
    }

    // Where the cone lies on the camera's side of the plane it hides the plane:
    // the union of those facet pieces, as one path so that its inside has no seams.
    QPainterPath Occluders(const Plane& plane) const {
        const double cameraSign = plane.Side(cam.eye) >= 0 ? 1.0 : -1.0;
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        for (const Facet& f : facets) {
            const std::vector<Vec3> piece = ClipToCameraSide(f.corners, plane, cameraSign);
            if (piece.size() < 3) continue;
            QPolygonF poly = Projected(cam, piece);
            // One orientation for every piece, or overlapping pieces would cancel.
            if (SignedArea(poly) < 0) std::reverse(poly.begin(), poly.end());
            poly << poly.front();
            path.addPolygon(poly);
            path.closeSubpath();
        }
        return path;
    }
};

ConicScene::ConicScene() : impl_(std::make_unique<Impl>()) { impl_->PaintStill(); }
ConicScene::~ConicScene() = default;

const QImage& ConicScene::Still() const { return impl_->still; }

QPointF ConicScene::ApexOnScreen() const { return impl_->cam.Project({0, 0, 0}); }

QImage ConicScene::Render(const FrameSpec& frame) const {
    const Camera& cam = impl_->cam;
    const Plane plane = CuttingPlane(frame.tiltDegrees);

    QImage layer(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing, true);
        const std::array<Vec3, 4> corners = PlaneCorners(frame.tiltDegrees);
        QPolygonF quad = Projected(cam, {corners.begin(), corners.end()});
        p.setPen(QPen(QColor(28, 62, 140), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(66, 124, 214, 110));
        p.drawPolygon(quad);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(impl_->Occluders(plane));
    }

    QImage image = impl_->still.copy();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.drawImage(0, 0, layer);

    p.setBrush(Qt::NoBrush);
    const QPen seen(QColor(206, 18, 30), 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QPen hidden(QColor(160, 28, 40), 1.7, Qt::CustomDashLine, Qt::FlatCap, Qt::RoundJoin);
    hidden.setDashPattern({3.0, 2.5});
    for (const std::vector<Vec3>& arc : SectionCurve(plane)) {
        for (const Run& run : VisibilityRuns(cam, arc)) {
            p.setPen(run.visible ? seen : hidden);
            p.drawPolyline(Projected(cam, run.points));
        }
    }

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(24, 44, 96));
    p.drawText(QRectF(14, 10, 220, 26), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(ConicName(frame.kind)));
    p.end();
    return image;
}

std::vector<QImage> RenderAnimation() {
    const ConicScene scene;
    std::vector<QImage> frames;
    for (const FrameSpec& f : SweepSchedule()) frames.push_back(scene.Render(f));
    return frames;
}

}  // namespace anigif::conicgen

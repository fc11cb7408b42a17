/*
 * Draws the interface icons from formulas instead of image files. Each icon function gives the
 * signed distance from a point of the unit square to its shape, negative inside, and builds that
 * shape by joining, cutting, growing or mirroring simpler ones. PaintIcon pairs such a function
 * with a Pen for the requested size and has PaintMask turn the distances into a pixmap. Icons()
 * hands out the table of names and painters, and an icon is painted when a caller runs its
 * painter.
 */
#include "art/IconArt.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "art/DistanceField.h"

namespace art {
namespace {

using namespace sdf;

// Thinnest stroke an icon may have, in pixels: below it small icons break up into grey dust.
constexpr float MIN_STROKE_PX = 1.5f;

// ---- icons (signed distances in a unit square, y down) -------------------------------------

struct Pen {
    // The icon's side in pixels. It is a divisor, so it must be above 0.
    float px;
    // Works in half widths, as the stroke functions do. At 16 pixels the minimum is 0.75 / 16,
    // about 0.047, so a half width of 0.036 is widened; at 64 pixels the minimum is about 0.012
    // and 0.036 stands.
    [[nodiscard]] float Half(float halfWidth) const { return std::max(halfWidth, MIN_STROKE_PX * 0.5f / px); }
};

// Solid icons have no use for the Pen but still take it, because PaintIcon accepts a single
// function type.
float IconPause(Vec2 p, const Pen&) {
    return Union(SdBox(p, {0.355f, 0.5f}, {0.085f, 0.27f}, 0.035f), SdBox(p, {0.645f, 0.5f}, {0.085f, 0.27f}, 0.035f));
}

float IconPlay(Vec2 p, const Pen&) {
    static constexpr std::array<Vec2, 3> TRI = {Vec2{0.37f, 0.26f}, Vec2{0.37f, 0.74f}, Vec2{0.77f, 0.5f}};
    // Taking a constant off the distance grows the triangle and rounds its corners: the tip moves
    // from 0.77 to 0.815.
    return SdPolygon(p, TRI) - 0.045f;
}

float IconHome(Vec2 p, const Pen&) {
    static constexpr std::array<Vec2, 3> ROOF = {Vec2{0.5f, 0.17f}, Vec2{0.86f, 0.47f}, Vec2{0.14f, 0.47f}};
    float d = SdPolygon(p, ROOF) - 0.03f;
    d = Union(d, SdBox(p, {0.5f, 0.63f}, {0.25f, 0.2f}, 0.035f));
    d = Union(d, SdBox(p, {0.7f, 0.27f}, {0.045f, 0.1f}, 0.01f));
    // The door is cut last so that it goes through everything joined before. It reaches down to
    // 0.89, below the wall's end at 0.83, which leaves the opening square at the bottom.
    return Subtract(d, SdBox(p, {0.5f, 0.76f}, {0.075f, 0.13f}, 0.03f));
}

// Shared by both sound icons, so the speaker stays in place when one replaces the other.
float Speaker(Vec2 p) {
    static constexpr std::array<Vec2, 4> CONE = {Vec2{0.27f, 0.41f}, Vec2{0.46f, 0.24f}, Vec2{0.46f, 0.76f},
                                                 Vec2{0.27f, 0.59f}};
    return Union(SdBox(p, {0.21f, 0.5f}, {0.08f, 0.1f}, 0.025f), SdPolygon(p, CONE) - 0.02f);
}

float IconSoundOn(Vec2 p, const Pen& pen) {
    const float w = pen.Half(0.036f);
    float d = Speaker(p);
    // Angles are a start and a sweep, so -50 and 100 degrees span -50 to 50, evenly about the
    // horizontal. The arcs do not depend on the size and are built once.
    static const Arc NEAR_WAVE({0.45f, 0.5f}, 0.16f, -50 * DEG, 100 * DEG);
    static const Arc FAR_WAVE({0.45f, 0.5f}, 0.3f, -52 * DEG, 104 * DEG);
    return Union(d, Union(SdArc(p, NEAR_WAVE, w), SdArc(p, FAR_WAVE, w)));
}

float IconSoundOff(Vec2 p, const Pen& pen) {
    const float w = pen.Half(0.04f);
    const float cross =
        Union(SdSegment(p, {0.6f, 0.37f}, {0.86f, 0.63f}, w), SdSegment(p, {0.86f, 0.37f}, {0.6f, 0.63f}, w));
    return Union(Speaker(p), cross);
}

float Note(Vec2 p, const Pen& pen) {
    static constexpr std::array<Vec2, 4> BEAM = {Vec2{0.355f, 0.2f}, Vec2{0.795f, 0.11f}, Vec2{0.795f, 0.23f},
                                                 Vec2{0.355f, 0.32f}};
    const float w = pen.Half(0.032f);
    // The direction of the note heads' long axis. With y pointing down, a negative angle lifts the
    // right end.
    static const Vec2 TILT{std::cos(-20 * DEG), std::sin(-20 * DEG)};
    float d = SdEllipse(p, {0.3f, 0.72f}, {0.105f, 0.08f}, TILT);
    d = Union(d, SdEllipse(p, {0.71f, 0.63f}, {0.105f, 0.08f}, TILT));
    d = Union(d, SdSegment(p, {0.375f, 0.7f}, {0.375f, 0.25f}, w));
    d = Union(d, SdSegment(p, {0.785f, 0.61f}, {0.785f, 0.16f}, w));
    return Union(d, SdPolygon(p, BEAM) - 0.01f);
}

float IconMusicOn(Vec2 p, const Pen& pen) { return Note(p, pen); }

float IconMusicOff(Vec2 p, const Pen& pen) {
    const float w = pen.Half(0.04f);
    const float slash = SdSegment(p, {0.15f, 0.15f}, {0.85f, 0.85f}, w);
    // A clear gap each side of the slash, or it merges into the note at small sizes.
    const float gap = std::max(0.035f, 1.2f / pen.px);
    // Subtracting the gap widens the slash for the cut, and the slash itself is then joined back
    // in. At 24 pixels the gap is 1.2 / 24 = 0.05 rather than 0.035.
    return Union(Subtract(Note(p, pen), slash - gap), slash);
}

float StarShape(Vec2 p) {
    static const std::array<Vec2, 10> STAR = StarVertices<5>({0.5f, 0.535f}, 0.4f, 0.18f);
    return SdPolygon(p, STAR);
}

float IconStar(Vec2 p, const Pen&) { return StarShape(p) - 0.025f; }

// The absolute value turns the outline into a band centred 0.015 inside it. At the normal half
// width its outer edge lies 0.02 outside the shape, close to the 0.025 of the filled star, so the
// two match in size.
float IconStarOutline(Vec2 p, const Pen& pen) { return std::abs(StarShape(p) + 0.015f) - pen.Half(0.035f); }

float IconLeft(Vec2 p, const Pen& pen) {
    const float w = pen.Half(0.055f);
    return Union(SdSegment(p, {0.77f, 0.5f}, {0.25f, 0.5f}, w),
                 SdPolyline(p, {{0.47f, 0.28f}, {0.25f, 0.5f}, {0.47f, 0.72f}}, w));
}

float IconRight(Vec2 p, const Pen& pen) { return IconLeft(MirrorX(p), pen); }

// Swapping x and y turns right into down: the point (0.5, 0.75) is looked up at (0.75, 0.5), the
// tip of the right arrow.
float IconDown(Vec2 p, const Pen& pen) { return IconRight({p.y, p.x}, pen); }

// Clockwise circular arrow; the counter-clockwise one is its mirror image.
struct CircularArrow {
    Arc arc;
    std::array<Vec2, 3> head;

    // The head sits at the arc's end, where n points outwards and t along the direction of travel,
    // clockwise because y points down. Its back corners lie 0.02 behind the end, so head and
    // stroke overlap without a seam.
    CircularArrow(Vec2 c, float radius, float from, float sweep) : arc(c, radius, from, sweep), head{} {
        const Vec2 n{std::cos(from + sweep), std::sin(from + sweep)};
        const Vec2 t{-n.y, n.x};
        const Vec2 e = c + n * radius;
        // Tip turned a little inwards so that the head follows the curve rather than its tangent.
        head = {e + (t * 0.94f - n * 0.34f) * 0.16f, e + n * 0.135f - t * 0.02f, e - n * 0.135f - t * 0.02f};
    }
};

float IconRotate(Vec2 p, const Pen& pen) {
    static const CircularArrow ARROW({0.5f, 0.53f}, 0.27f, -10 * DEG, 285 * DEG);
    return Union(SdArc(p, ARROW.arc, pen.Half(0.055f)), SdPolygon(p, ARROW.head) - 0.012f);
}

float IconReplay(Vec2 p, const Pen& pen) { return IconRotate(MirrorX(p), pen); }

float IconDrop(Vec2 p, const Pen& pen) {
    const float w = pen.Half(0.05f);
    float d = SdPolyline(p, {{0.29f, 0.19f}, {0.5f, 0.37f}, {0.71f, 0.19f}}, w);
    d = Union(d, SdPolyline(p, {{0.29f, 0.41f}, {0.5f, 0.59f}, {0.71f, 0.41f}}, w));
    return Union(d, SdBox(p, {0.5f, 0.77f}, {0.25f, std::max(0.05f, w)}, 0.03f));
}

float IconTrophy(Vec2 p, const Pen& pen) {
    const float w = pen.Half(0.035f);
    // The maximum keeps only what lies in both shapes: the circle below y = 0.16, which makes a
    // bowl with a flat rim.
    float d = std::max(SdCircle(p, {0.5f, 0.2f}, 0.26f), 0.16f - p.y);
    // The handles are whole rings; the cup covers their inner halves.
    d = Union(d, std::abs(SdCircle(p, {0.265f, 0.3f}, 0.095f)) - w);
    d = Union(d, std::abs(SdCircle(p, {0.735f, 0.3f}, 0.095f)) - w);
    d = Union(d, SdBox(p, {0.5f, 0.55f}, {0.05f, 0.1f}, 0.0f));
    d = Union(d, SdBox(p, {0.5f, 0.685f}, {0.12f, 0.04f}, 0.015f));
    return Union(d, SdBox(p, {0.5f, 0.785f}, {0.21f, 0.055f}, 0.025f));
}

float IconClose(Vec2 p, const Pen& pen) {
    const float w = pen.Half(0.06f);
    return Union(SdSegment(p, {0.29f, 0.29f}, {0.71f, 0.71f}, w), SdSegment(p, {0.71f, 0.29f}, {0.29f, 0.71f}, w));
}

float IconSend(Vec2 p, const Pen& pen) {
    static constexpr std::array<Vec2, 4> PLANE = {Vec2{0.13f, 0.45f}, Vec2{0.86f, 0.15f}, Vec2{0.58f, 0.86f},
                                                  Vec2{0.45f, 0.56f}};
    // This line is cut out, not drawn, so it has its own minimum: a half width of 0.6 pixels keeps
    // the fold visible at small sizes.
    const float fold = SdSegment(p, {0.45f, 0.56f}, {0.86f, 0.15f}, std::max(0.018f, 0.6f / pen.px));
    return Subtract(SdPolygon(p, PLANE) - 0.02f, fold);
}

// A head over shoulders: the picture a player without a profile picture gets.
float IconUser(Vec2 p, const Pen&) {
    const float head = SdCircle(p, {0.5f, 0.35f}, 0.17f);
    // The large circle shows only its top, from 0.62, and is cut flat at 0.86.
    const float shoulders = std::max(SdCircle(p, {0.5f, 1.0f}, 0.38f), p.y - 0.86f);
    return Union(head, Subtract(shoulders, SdCircle(p, {0.5f, 0.35f}, 0.22f)));
}

// A ring with a quarter left open, for a spinning loading indicator.
float IconSpinner(Vec2 p, const Pen& pen) {
    const float ring = std::abs(SdCircle(p, {0.5f, 0.5f}, 0.34f)) - pen.Half(0.07f);
    // The cut is where both terms are negative, right of and above the centre, so the upper right
    // quarter is open.
    return Subtract(ring, std::max(0.5f - p.x, p.y - 0.5f));
}

// The icon is a template argument rather than a captured value, so each instance is a plain
// function whose pointer fits IconPainter.
template <float (*ICON)(Vec2, const Pen&)>
Pixmap PaintIcon(int size) {
    const Pen pen{static_cast<float>(size)};
    return PaintMask(size, [&](Vec2 p) { return ICON(p, pen); });
}

constexpr IconPainter ICONS[] = {
    {"icon_pause", PaintIcon<IconPause>},
    {"icon_play", PaintIcon<IconPlay>},
    {"icon_home", PaintIcon<IconHome>},
    {"icon_sound_on", PaintIcon<IconSoundOn>},
    {"icon_sound_off", PaintIcon<IconSoundOff>},
    {"icon_music_on", PaintIcon<IconMusicOn>},
    {"icon_music_off", PaintIcon<IconMusicOff>},
    {"icon_star", PaintIcon<IconStar>},
    {"icon_star_outline", PaintIcon<IconStarOutline>},
    {"icon_left", PaintIcon<IconLeft>},
    {"icon_right", PaintIcon<IconRight>},
    {"icon_down", PaintIcon<IconDown>},
    {"icon_rotate", PaintIcon<IconRotate>},
    {"icon_drop", PaintIcon<IconDrop>},
    {"icon_replay", PaintIcon<IconReplay>},
    {"icon_trophy", PaintIcon<IconTrophy>},
    {"icon_close", PaintIcon<IconClose>},
    {"icon_send", PaintIcon<IconSend>},
    {"icon_user", PaintIcon<IconUser>},
    {"icon_spinner", PaintIcon<IconSpinner>},
};

}  // namespace

// The span views a static table, so it stays valid for the whole run.
std::span<const IconPainter> Icons() { return ICONS; }

}  // namespace art

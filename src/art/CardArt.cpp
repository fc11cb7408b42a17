/*
 * Paints rounded cards and buttons from signed distances, with lengths divided by the pixmap's
 * height so that one distance formula serves every size. The two card makers hand PaintCard a flat
 * colour for each row's deep interior and a per-pixel shader for the band along the edge. The
 * panel sprite is a square call of the bordered card, while the button shades every pixel itself.
 */
#include "art/CardArt.h"

#include <algorithm>
#include <cmath>

#include "art/DistanceField.h"

namespace art {

using namespace sdf;

Pixmap MakePanel(int width, int height, int cornerRadius, uint32_t fill, uint32_t border) {
    RequireSize(width, height);
    const float px = static_cast<float>(height);
    // At most half the shorter side, in units of height: 55 on a 300 by 110 card gives 55 / 110 =
    // 0.5, fully round ends.
    const float radius = std::clamp(static_cast<float>(cornerRadius), 0.0f, std::min(width, height) * 0.5f) / px;
    const float borderWidth = (std::min(width, height) >= 64 ? 2.0f : 1.0f) / px;
    const Color fillColor = Unpack(fill);
    const Color fillTop = Lighten(fillColor, 0.05f);
    const Color fillBottom = Darken(fillColor, 0.07f);
    const Color borderColor = Unpack(border);
    // A one-pixel sheen just inside the top border gives the card a lit edge.
    const Color sheen = Lighten(fillColor, 0.5f);
    const auto plainRow = [&](float py) { return Pack(Mix(fillTop, fillBottom, py)); };
    // The sheen's smooth edge ends 1.5 pixels inside the border, so a band 2 pixels deeper than
    // the border leaves no seam against the plain rows.
    return PaintCard(width, height, radius, borderWidth + 2 / px, plainRow, [&](Vec2 p, float d) {
        const float cover = Coverage(d, px);
        // Keeps the fill's colour at zero alpha, so bilinear filtering brings in no dark fringe.
        if (cover <= 0) return Pack({fillColor.r, fillColor.g, fillColor.b, 0});
        Color c = Mix(fillTop, fillBottom, p.y);
        const float inner = d + borderWidth;
        c = Mix(c, sheen, Coverage(std::abs(inner + 0.5f / px) - 0.5f / px, px) * Clamp01(1 - p.y * 8) * 0.6f);
        // Laid after the sheen so that the border covers it.
        c = Mix(borderColor, c, Coverage(inner, px));
        c.a *= cover;
        return Pack(c);
    });
}

Pixmap MakeRoundedRect(int width, int height, int radius, uint32_t fill) {
    RequireSize(width, height);
    const float px = static_cast<float>(height);
    const float r = std::clamp(static_cast<float>(radius), 0.0f, std::min(width, height) * 0.5f) / px;
    const Color color = Unpack(fill);
    const uint32_t plain = Pack(color);
    // Coverage is full half a pixel inside the edge, so a one-pixel band is enough.
    return PaintCard(
        width, height, r, 1 / px, [&](float) { return plain; },
        [&](Vec2, float d) {
            Color c = color;
            c.a *= Coverage(d, px);
            return Pack(c);
        });
}

Pixmap PaintPanelSprite(int size) {
    return MakePanel(size, size, static_cast<int>(std::lround(size * 0.14f)), Rgba(255, 255, 255), Rgba(196, 202, 218));
}

Pixmap PaintButton(int size) {
    const float px = static_cast<float>(size);
    const float margin = std::max(0.02f, 0.5f / px);
    const float half = 0.5f - margin;
    // Never under two pixels: at size 20 the lip is 0.1, not 0.07.
    const float lip = std::max(0.07f, 2.0f / px);
    const Color face{1, 1, 1, 1};
    const Color lipColor{0.72f, 0.74f, 0.8f, 1};
    return Paint(size, size, px, [&](Vec2 p, int, int) {
        const Vec2 q = p - Vec2{0.5f, 0.5f};
        const float dOuter = SdBox(q, {}, {half, half}, 0.28f);
        const float cover = Coverage(dOuter, px);
        if (cover <= 0) return Rgba(255, 255, 255, 0);
        // The face sits on a darker lip along the bottom, so the button reads as pressable.
        const float dFace = SdBox(q, {0, -lip / 2}, {half, half - lip / 2}, 0.28f);
        // Runs from 0 at the face's top to 1 at its bottom edge, which lies one lip above the
        // button's.
        const float t = Clamp01((q.y + half) / (2 * half - lip));
        Color c = Mix(lipColor, Scale(face, Lerp(1.0f, 0.9f, t)), Coverage(dFace, px));
        c.a = cover;
        return Pack(c);
    });
}

}  // namespace art

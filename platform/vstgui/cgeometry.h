// Points, rectangles and colours of the drawing toolkit.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vstgui {

using CCoord = int;

struct CPoint {
    CCoord x = 0;
    CCoord y = 0;
    constexpr CPoint() = default;
    constexpr CPoint(CCoord px, CCoord py) : x(px), y(py) {}
    constexpr bool operator==(const CPoint&) const = default;
    constexpr CPoint offset(CCoord dx, CCoord dy) const { return {x + dx, y + dy}; }
};

// Left and top belong to the rectangle, right and bottom do not: (0, 0, 640, 420)
// is the whole window.
struct CRect {
    CCoord left = 0;
    CCoord top = 0;
    CCoord right = 0;
    CCoord bottom = 0;
    constexpr CRect() = default;
    constexpr CRect(CCoord l, CCoord t, CCoord r, CCoord b)
        : left(l), top(t), right(r), bottom(b) {}
    constexpr bool operator==(const CRect&) const = default;

    constexpr CCoord width() const { return right - left; }
    constexpr CCoord height() const { return bottom - top; }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    constexpr bool pointInside(const CPoint& p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    constexpr CRect offset(CCoord dx, CCoord dy) const {
        return {left + dx, top + dy, right + dx, bottom + dy};
    }
    constexpr CRect intersection(const CRect& o) const {
        CRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
        if (r.isEmpty()) return {};
        return r;
    }
    constexpr bool intersects(const CRect& o) const { return !intersection(o).isEmpty(); }
    // The smallest rectangle holding both; an empty rectangle adds nothing.
    constexpr CRect united(const CRect& o) const {
        if (isEmpty()) return o;
        if (o.isEmpty()) return *this;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                std::max(bottom, o.bottom)};
    }
};

// 8 bits per channel; the fourth byte is kept at 0 by every colour of this system.
struct CColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;
    constexpr bool operator==(const CColor& o) const {
        return red == o.red && green == o.green && blue == o.blue;
    }
    constexpr std::uint32_t packed() const {
        return (static_cast<std::uint32_t>(red) << 16) | (static_cast<std::uint32_t>(green) << 8) |
               blue;
    }
    static constexpr CColor fromPacked(std::uint32_t p) {
        return {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                static_cast<std::uint8_t>(p), 0};
    }
};

constexpr CColor kBlackCColor{0, 0, 0, 0};
constexpr CColor kWhiteCColor{255, 255, 255, 0};

}  // namespace vstgui

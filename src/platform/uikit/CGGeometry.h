/*
 * Plain value types for positions, sizes, rectangles and edge distances, zero by default and
 * compared field by field. Equality is exact, with no tolerance for rounding, so 0.1 + 0.2 does
 * not equal 0.3.
 */
#pragma once

namespace uikit {

// Geometry in points. The model's screen is 375 × 667 points (see UIScreen).
struct CGPoint {
    double x = 0;
    double y = 0;
    bool operator==(const CGPoint&) const = default;
};

struct CGSize {
    double width = 0;
    double height = 0;
    bool operator==(const CGSize&) const = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;

    constexpr CGRect() = default;
    constexpr CGRect(CGPoint o, CGSize s) : origin(o), size(s) {}
    // Edges and centres are computed from origin and size on demand: (10, 20, 100, 50) has maxX
    // 110 and midY 45. A negative width is kept as given, which puts maxX left of minX.
    constexpr CGRect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

    constexpr double minX() const { return origin.x; }
    constexpr double minY() const { return origin.y; }
    constexpr double maxX() const { return origin.x + size.width; }
    constexpr double maxY() const { return origin.y + size.height; }
    constexpr double midX() const { return origin.x + size.width / 2; }
    constexpr double midY() const { return origin.y + size.height / 2; }
    constexpr double width() const { return size.width; }
    constexpr double height() const { return size.height; }
    bool operator==(const CGRect&) const = default;
};

// Brace initialisation follows the field order: top, left, bottom, right.
struct UIEdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const UIEdgeInsets&) const = default;
};

struct UIOffset {
    double horizontal = 0;
    double vertical = 0;
    bool operator==(const UIOffset&) const = default;
};

}  // namespace uikit

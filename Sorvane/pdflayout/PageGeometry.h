#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

namespace sorvane {

struct PagePoint {
    double x = 0;
    double y = 0;
};

// Minimum and maximum that keep a NaN, so that bounds built from an unreadable number stay non-finite
// and are refused instead of shrinking to the other operand.
inline double lowest(double x, double y)
{
    return std::isnan(x) || std::isnan(y) ? std::nan("") : std::min(x, y);
}
inline double highest(double x, double y)
{
    return std::isnan(x) || std::isnan(y) ? std::nan("") : std::max(x, y);
}

// A rectangle in page space (points, y upward), kept as its extremes. "None" is an empty optional.
struct PageRect {
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;

    // The standardised rectangle of an origin and a size that may be negative.
    static PageRect fromOriginAndSize(double x, double y, double width, double height)
    {
        return {lowest(x, x + width), lowest(y, y + height), highest(x, x + width), highest(y, y + height)};
    }
    static PageRect ofPoint(PagePoint point) { return {point.x, point.y, point.x, point.y}; }

    double width() const { return maxX - minX; }
    double height() const { return maxY - minY; }
    bool isFinite() const
    {
        return std::isfinite(minX) && std::isfinite(minY) && std::isfinite(maxX) && std::isfinite(maxY);
    }
    PageRect outset(double amount) const { return {minX - amount, minY - amount, maxX + amount, maxY + amount}; }
    // Closed intervals: a rectangle that only touches another, or has no width or height, still meets it,
    // so a hairline drawn along a line of text counts as painting over it.
    bool meets(const PageRect& other) const
    {
        return minX <= other.maxX && other.minX <= maxX && minY <= other.maxY && other.minY <= maxY;
    }
    bool operator==(const PageRect&) const = default;
};

inline PageRect unite(const std::optional<PageRect>& bounds, const PageRect& rect)
{
    if (!bounds)
        return rect;
    return {lowest(bounds->minX, rect.minX), lowest(bounds->minY, rect.minY), highest(bounds->maxX, rect.maxX),
            highest(bounds->maxY, rect.maxY)};
}

// An affine transformation as PDF writes it, [a b c d e f]: x' = a x + c y + e, y' = b x + d y + f.
struct AffineTransform {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double e = 0;
    double f = 0;

    PagePoint apply(PagePoint p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // The bounding box of the transformed rectangle.
    PageRect apply(const PageRect& r) const
    {
        const PagePoint corners[4] = {apply(PagePoint{r.minX, r.minY}), apply(PagePoint{r.maxX, r.minY}),
                                      apply(PagePoint{r.minX, r.maxY}), apply(PagePoint{r.maxX, r.maxY})};
        PageRect box = PageRect::ofPoint(corners[0]);
        for (const PagePoint& corner : corners)
            box = unite(box, PageRect::ofPoint(corner));
        return box;
    }
    // This transformation, then the other one.
    AffineTransform then(const AffineTransform& o) const
    {
        return {a * o.a + b * o.c,       a * o.b + b * o.d,       c * o.a + d * o.c,
                c * o.b + d * o.d,       e * o.a + f * o.c + o.e, e * o.b + f * o.d + o.f};
    }
};

} // namespace sorvane

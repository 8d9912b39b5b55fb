// Helpers of the transition mesh tests: signed areas, a polygon clipped to a
// rectangle (written out independently of the splitter), and a coverage grid
// that rasterises alpha triangles at pixel centres.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "kxRecordingTiles.h"

inline double SignedArea(const std::vector<TPoint3F>& p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const TPoint3F& u = p[i];
    const TPoint3F& v = p[(i + 1) % p.size()];
    a += static_cast<double>(u.X) * v.Y - static_cast<double>(v.X) * u.Y;
  }
  return a / 2;
}

inline double TriangleArea(const TEffTriangle& t) { return std::fabs(SignedArea({t[0], t[1], t[2]})); }

// Sutherland-Hodgman against the four sides of the rectangle (x0..x1, y0..y1).
inline std::vector<TPoint3F> ClipToRect(std::vector<TPoint3F> poly, double x0, double y0, double x1, double y1) {
  const auto clip = [&](auto inside, auto cross) {
    std::vector<TPoint3F> out;
    for (size_t i = 0; i < poly.size(); ++i) {
      const TPoint3F& a = poly[i];
      const TPoint3F& b = poly[(i + 1) % poly.size()];
      if (inside(a)) {
        out.push_back(a);
        if (!inside(b)) out.push_back(cross(a, b));
      } else if (inside(b)) {
        out.push_back(cross(a, b));
      }
    }
    poly = out;
  };
  const auto atX = [](double x) {
    return [x](const TPoint3F& a, const TPoint3F& b) {
      const double t = (x - a.X) / (static_cast<double>(b.X) - a.X);
      return Point3F(static_cast<float>(x), static_cast<float>(a.Y + t * (b.Y - a.Y)), 0);
    };
  };
  const auto atY = [](double y) {
    return [y](const TPoint3F& a, const TPoint3F& b) {
      const double t = (y - a.Y) / (static_cast<double>(b.Y) - a.Y);
      return Point3F(static_cast<float>(a.X + t * (b.X - a.X)), static_cast<float>(y), 0);
    };
  };
  clip([&](const TPoint3F& p) { return p.X >= x0; }, atX(x0));
  clip([&](const TPoint3F& p) { return p.X <= x1; }, atX(x1));
  clip([&](const TPoint3F& p) { return p.Y >= y0; }, atY(y0));
  clip([&](const TPoint3F& p) { return p.Y <= y1; }, atY(y1));
  return poly;
}

// The z of the triangle at (x, y) by barycentric interpolation; nothing
// outside it (or for a degenerate triangle).
inline std::optional<double> ZInside(const TEffTriangle& t, double x, double y) {
  const double x0 = t[0].X, y0 = t[0].Y, x1 = t[1].X, y1 = t[1].Y, x2 = t[2].X, y2 = t[2].Y;
  const double det = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
  if (std::fabs(det) < 1e-9) return std::nullopt;
  const double b1 = ((x - x0) * (y2 - y0) - (x2 - x0) * (y - y0)) / det;
  const double b2 = ((x1 - x0) * (y - y0) - (x - x0) * (y1 - y0)) / det;
  const double b0 = 1 - b1 - b2;
  constexpr double eps = -1e-7;
  if (b0 < eps || b1 < eps || b2 < eps) return std::nullopt;
  return b0 * t[0].Z + b1 * t[1].Z + b2 * t[2].Z;
}

// The alpha at every pixel centre of a width x height grid: the largest alpha
// of the triangles covering it, -1 where none does.
inline std::vector<double> Coverage(const std::vector<TRecordedTriangle>& triangles, int32_t width, int32_t height) {
  std::vector<double> grid(static_cast<size_t>(width * height), -1);
  for (const TRecordedTriangle& t : triangles) {
    // Only the pixels of the triangle's bounding box.
    const auto& d = t.Destination;
    const double x0 = std::min({d[0].X, d[1].X, d[2].X}), x1 = std::max({d[0].X, d[1].X, d[2].X});
    const double y0 = std::min({d[0].Y, d[1].Y, d[2].Y}), y1 = std::max({d[0].Y, d[1].Y, d[2].Y});
    const int32_t xa = static_cast<int32_t>(std::clamp(std::floor(x0 - 0.5), 0.0, static_cast<double>(width)));
    const int32_t xb = static_cast<int32_t>(std::clamp(std::ceil(x1), 0.0, static_cast<double>(width)));
    const int32_t ya = static_cast<int32_t>(std::clamp(std::floor(y0 - 0.5), 0.0, static_cast<double>(height)));
    const int32_t yb = static_cast<int32_t>(std::clamp(std::ceil(y1), 0.0, static_cast<double>(height)));
    for (int32_t y = ya; y < yb; ++y)
      for (int32_t x = xa; x < xb; ++x)
        if (auto z = ZInside(t.Destination, x + 0.5, y + 0.5)) {
          double& cell = grid[static_cast<size_t>(y * width + x)];
          cell = std::max(cell, *z);
        }
  }
  return grid;
}

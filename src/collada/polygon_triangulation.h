// Polygon triangulation: a roughly planar face with holes, given as 3D rings, cut into triangles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mirvek
{

struct point3
{
	double x, y, z;
};

enum class triangulation_status : std::uint8_t
{
	ok,         // the triangles cover the outer ring less the holes
	degenerate, // a best effort, maybe no triangles at all: see triangulate_polygon
	too_large,  // more than max_triangulated_points points: nothing appended
};

// The most points, all rings together, that triangulate_polygon takes; its time grows with
// the square of the count at worst.
inline constexpr std::size_t max_triangulated_points = 10000;

// Cuts a face into triangles. points holds the outer ring's points in order, then each
// hole's; ring_sizes the outer ring's size, then each hole's, adding up to points.size().
// Appends to triangles three indices into points per triangle, wound as the outer ring is
// (seen from the side its Newell normal points to), covering the outer polygon less the
// holes; a hole may be wound either way. Rings may touch at points, themselves or each
// other. A point on a straight stretch of a ring stays a corner of the triangles; a point
// that repeats the one before it, or the tip of a spike that encloses nothing, does not.
//
// degenerate with nothing appended: ring sizes that do not add up, an outer ring of fewer
// than three points or without area (twice its area at most 1e-12 times the square of its
// reach from its first point along an axis), or a coordinate that is not finite.
// degenerate with triangles appended that may leave something out or overlap: a hole not
// inside the outer ring (left out, the rest triangulated), or rings that cross or overlap
// (or touch along a side, where rounding on a tilted plane can make them cross), so that at
// some point no corner can be cut off: the rest is then appended as a fan.
// Holes of fewer than three points or without area are left out, and the face is still ok.
triangulation_status triangulate_polygon(std::span<const point3> points,
                                         std::span<const std::uint32_t> ring_sizes,
                                         std::vector<std::uint32_t>& triangles);

} // namespace mirvek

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

// The most points, all rings together, that triangulate_polygon takes. Its time grows with
// the square of the count (a few milliseconds at the limit for plain faces, some tenths of
// a second for the worst: many reflex corners, many holes).
inline constexpr std::size_t max_triangulated_points = 10000;

// Cuts a face into triangles. points holds the outer ring's points in order, then each
// hole's; ring_sizes the outer ring's size, then each hole's, and they must add up to
// points.size(). Appends to triangles three indices into points per triangle, wound as the
// outer ring is (seen from the side its Newell normal points to), covering the outer
// polygon less the holes; a hole may be wound either way. Points are used as given: a
// point that repeats the one before it (or the ring's first) is passed over, and a point
// on a straight stretch of a ring stays a corner of the triangles.
//
// degenerate, appending nothing: ring sizes that do not add up, an outer ring of fewer than
// three points, a coordinate that is not finite, or an outer ring without area (twice its
// area at most 1e-12 times the square of its largest extent).
// degenerate, appending triangles that leave something out or overlap: a hole not inside
// the outer ring (left out, and the rest triangulated), or rings that cross or overlap so
// that no corner can be cut off cleanly (then the rest is appended as a fan).
// Holes of fewer than three points or without area are left out, still ok.
triangulation_status triangulate_polygon(std::span<const point3> points,
                                         std::span<const std::uint32_t> ring_sizes,
                                         std::vector<std::uint32_t>& triangles);

} // namespace mirvek

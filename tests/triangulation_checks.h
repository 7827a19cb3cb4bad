// Triangulation checks: what triangles must be to cover a face with holes, for the triangulation tests.
#pragma once

#include "collada/polygon_triangulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace mirvek::triangulation_checks
{

using ring = std::vector<point3>; // a face's outer ring, then its holes

struct flat_face
{
	std::vector<point3> points;
	std::vector<std::uint32_t> sizes;
};

// The rings as triangulate_polygon takes them
inline flat_face flatten(const std::vector<ring>& rings)
{
	flat_face face;
	for (const ring& r : rings)
	{
		face.points.insert(face.points.end(), r.begin(), r.end());
		face.sizes.push_back(std::uint32_t(r.size()));
	}
	return face;
}

inline point3 minus(point3 a, point3 b)
{
	return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline point3 cross(point3 a, point3 b)
{
	return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline double dot(point3 a, point3 b)
{
	return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline double length(point3 a)
{
	return std::sqrt(dot(a, a));
}

inline point3 scaled(point3 a, double s)
{
	return {a.x * s, a.y * s, a.z * s};
}

// Twice the ring's vector area: its length is twice the area of a planar ring
inline point3 newell(const ring& r)
{
	point3 sum{0, 0, 0};
	for (std::size_t i = 0; i < r.size(); ++i)
	{
		const point3 c = cross(r[i], r[(i + 1) % r.size()]);
		sum = {sum.x + c.x, sum.y + c.y, sum.z + c.z};
	}
	return sum;
}

struct point2
{
	double x, y;
};

// Coordinates in the plane facing the unit normal n, counter-clockwise seen from its side
struct plane
{
	point3 u, v;
	point2 operator()(point3 p) const
	{
		return {dot(p, u), dot(p, v)};
	}
};

inline plane plane_facing(point3 n)
{
	const point3 axis = std::abs(n.x) < 0.9 ? point3{1, 0, 0} : point3{0, 1, 0};
	const point3 u = minus(axis, scaled(n, dot(n, axis)));
	const point3 unit_u = scaled(u, 1 / length(u));
	return {unit_u, cross(n, unit_u)};
}

// Even-odd test of a point against a ring in the plane
inline bool inside_ring(const ring& r, const plane& to_2d, point2 p)
{
	bool inside = false;
	for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
	{
		const point2 a = to_2d(r[i]), b = to_2d(r[j]);
		if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
			inside = !inside;
	}
	return inside;
}

inline bool inside_face(const std::vector<ring>& rings, const plane& to_2d, point2 p)
{
	if (!inside_ring(rings[0], to_2d, p))
		return false;
	for (std::size_t k = 1; k < rings.size(); ++k)
		if (inside_ring(rings[k], to_2d, p))
			return false;
	return true;
}

// Whether p lies in the triangle with every barycentric coordinate above -margin
// (a negative margin asks for p well inside)
inline bool in_triangle(point2 a, point2 b, point2 c, point2 p, double margin)
{
	const double d = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
	const double l1 = ((b.x - p.x) * (c.y - p.y) - (b.y - p.y) * (c.x - p.x)) / d;
	const double l2 = ((c.x - p.x) * (a.y - p.y) - (c.y - p.y) * (a.x - p.x)) / d;
	return l1 > -margin && l2 > -margin && 1 - l1 - l2 > -margin;
}

// Every triangle indexes the points, is wound as the outer ring and has its centroid in the
// face; their areas add up to the outer ring's less the holes'; and the points of a grid
// over the face lie in one triangle where inside the face, in none where outside. Slivers,
// below a 1e-9th of the face, may lean either way: where rounding bent a straight stretch
// of a ring a little, ears of that size are there to be cut.
inline constexpr double sliver = 1e-9;

inline void expect_covers(const std::vector<ring>& rings, const std::vector<std::uint32_t>& triangles)
{
	const flat_face face = flatten(rings);
	ASSERT_EQ(triangles.size() % 3, 0u);
	const point3 normal = newell(rings[0]), unit = scaled(normal, 1 / length(normal));
	const plane to_2d = plane_facing(unit);
	double expected_area = length(normal) / 2;
	for (std::size_t k = 1; k < rings.size(); ++k)
		expected_area -= length(newell(rings[k])) / 2;

	double area = 0;
	std::vector<point2> corners;
	for (std::size_t t = 0; t < triangles.size(); t += 3)
	{
		ASSERT_LT(std::max({triangles[t], triangles[t + 1], triangles[t + 2]}), face.points.size());
		const point3 a = face.points[triangles[t]], b = face.points[triangles[t + 1]],
		             c = face.points[triangles[t + 2]];
		const double signed_area = dot(cross(minus(b, a), minus(c, a)), unit) / 2;
		area += signed_area;
		corners.insert(corners.end(), {to_2d(a), to_2d(b), to_2d(c)});
		if (std::abs(signed_area) < sliver * expected_area)
			continue;
		EXPECT_GT(signed_area, 0) << "triangle " << t / 3 << " is wound against the outer ring";
		const point3 centroid{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
		EXPECT_TRUE(inside_face(rings, to_2d, to_2d(centroid)))
		    << "triangle " << t / 3 << " lies outside the face";
	}
	EXPECT_NEAR(area, expected_area, 1e-9 * expected_area);

	point2 low = to_2d(rings[0][0]), high = low;
	for (const point3& p : rings[0])
	{
		const point2 q = to_2d(p);
		low = {std::min(low.x, q.x), std::min(low.y, q.y)};
		high = {std::max(high.x, q.x), std::max(high.y, q.y)};
	}
	constexpr int steps = 23;
	for (int i = 0; i < steps; ++i)
		for (int j = 0; j < steps; ++j)
		{
			// off the round fractions at which the fixtures' edges lie
			const point2 p{low.x + (high.x - low.x) * (i + 0.3183) / steps,
			               low.y + (high.y - low.y) * (j + 0.5772) / steps};
			int well_inside = 0, near = 0;
			for (std::size_t t = 0; t < corners.size(); t += 3)
			{
				well_inside += in_triangle(corners[t], corners[t + 1], corners[t + 2], p, -1e-9);
				near += in_triangle(corners[t], corners[t + 1], corners[t + 2], p, 1e-9);
			}
			if (inside_face(rings, to_2d, p))
			{
				EXPECT_LE(well_inside, 1) << "triangles overlap at " << p.x << ' ' << p.y;
				EXPECT_GE(near, 1) << "a gap at " << p.x << ' ' << p.y;
			}
			else
				EXPECT_EQ(well_inside, 0)
				    << "a triangle covers " << p.x << ' ' << p.y << ", outside the face";
		}
}

} // namespace mirvek::triangulation_checks

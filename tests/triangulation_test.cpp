// Polygon triangulation: a table of faces with holes, faces without area, faces over the size limit.
#include "collada/polygon_triangulation.h"
#include "triangulation_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace mirvek;
using namespace mirvek::triangulation_checks;

namespace
{

ring square(double x0, double y0, double x1, double y1)
{
	return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
}

ring reversed(ring r)
{
	std::reverse(r.begin(), r.end());
	return r;
}

ring flat(std::initializer_list<std::array<double, 2>> xy)
{
	ring r;
	for (const auto& [x, y] : xy)
		r.push_back({x, y, 0});
	return r;
}

// The face turned about the axis (1, 2, 3) by 0.7 radians and moved far from the origin
std::vector<ring> tilted(std::vector<ring> rings)
{
	const point3 k = scaled({1, 2, 3}, 1 / std::sqrt(14.0));
	const double c = std::cos(0.7), s = std::sin(0.7);
	for (ring& r : rings)
		for (point3& p : r)
		{
			// Rodrigues: p cos + (k x p) sin + k (k . p)(1 - cos)
			const point3 kp = cross(k, p);
			const double along = dot(k, p) * (1 - c);
			p = {p.x * c + kp.x * s + k.x * along + 1000, p.y * c + kp.y * s + k.y * along - 500,
			     p.z * c + kp.z * s + k.z * along + 250};
		}
	return rings;
}

// The face stood up in the plane x = 0, seen from -x
std::vector<ring> wall(std::vector<ring> rings)
{
	for (ring& r : rings)
		for (point3& p : r)
			p = {0, p.y, p.x};
	return rings;
}

struct face_row
{
	std::string name;
	std::vector<ring> rings;
	std::size_t triangles; // expected count: a ring of n points cut by h bridges gives n + 2h - 2
};

std::vector<face_row> face_rows()
{
	const ring outer = square(0, 0, 4, 4), hole = square(1, 1, 3, 3);
	const ring notched = flat({{0, 0}, {10, 0}, {10, 10}, {7, 10}, {6, 5.5}, {5, 10}, {0, 10}});
	const ring below_notch = flat({{2, 4}, {4, 4}, {3, 6}, {2, 6}});
	const ring wedge = flat({{0, 0}, {10, 5}, {0, 10}});
	return {
	    {"square", {outer}, 2},
	    {"square with a square hole", {outer, hole}, 8},
	    {"concave L", {flat({{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}})}, 4},
	    {"concave U", {flat({{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}})}, 6},
	    // listed left first: the right one is bridged first, and the left one to it
	    {"two holes in a row", {square(0, 0, 12, 4), square(1, 1, 3, 3), square(5, 1, 7, 3)}, 14},
	    {"two holes on a tilted plane far from the origin",
	     tilted({square(0, 0, 12, 4), square(1, 1, 3, 3), square(5, 1, 7, 3)}), 14},
	    // the Newell normal points to -x: the projection is mirrored
	    {"standing in the plane x = 0", wall({outer, hole}), 8},
	    {"clockwise outer ring, counter-clockwise hole", {reversed(outer), reversed(hole)}, 8},
	    {"hole wound as the outer ring", {outer, reversed(hole)}, 8},
	    {"clockwise outer ring and hole on a tilted plane", tilted({reversed(outer), hole}), 8},
	    // the midpoints are reflex-free blockers and must stay corners
	    {"points on straight stretches",
	     {flat({{0, 0}, {2, 0}, {4, 0}, {4, 2}, {4, 4}, {2, 4}, {0, 4}, {0, 2}}),
	      flat({{1, 1}, {1, 2}, {1, 3}, {2, 3}, {3, 3}, {3, 1}})},
	     14},
	    // a repeated point and the first point again at the end are passed over: 4 points left
	    {"repeated points", {flat({{0, 0}, {4, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}})}, 2},
	    {"repeated points on a hole", {outer, flat({{1, 1}, {1, 1}, {3, 1}, {3, 3}, {1, 3}})}, 8},
	    // the ray from (4, 4) hits the right side, whose top end the notch hides: the bridge
	    // goes to the notch's reflex point (6, 5.5) instead
	    {"a notch hides the hit edge's end", {notched, below_notch}, 11},
	    // the ray from (6, 5) hits the outer corner (12, 5) itself
	    {"a hole level with an outer corner",
	     {flat({{0, 0}, {10, 0}, {12, 5}, {10, 10}, {0, 10}}), flat({{4, 4}, {6, 5}, {4, 6}})},
	     8},
	    // the first hole is bridged to (10, 5) from below; the second's ray meets (10, 5)
	    // again, where the bridge from it must leave from the copy above the first bridge
	    {"two holes bridged to one corner",
	     {wedge, flat({{6.5, 3.5}, {7.5, 4}, {6.5, 4.5}}), flat({{3, 4.5}, {4, 5}, {3, 5.5}})},
	     11},
	    // the bridge has no length: its ends are the same point
	    {"a hole touching the outer ring at a corner", {outer, flat({{2, 1}, {4, 0}, {3, 2}})}, 5},
	};
}

} // namespace

TEST(triangulation, faces)
{
	for (const face_row& row : face_rows())
	{
		SCOPED_TRACE(row.name);
		const flat_face face = flatten(row.rings);
		std::vector<std::uint32_t> triangles;
		ASSERT_EQ(triangulate_polygon(face.points, face.sizes, triangles), triangulation_status::ok);
		EXPECT_EQ(triangles.size() / 3, row.triangles);
		expect_covers(row.rings, triangles);
	}
}

// A comb of many teeth: half the corners reflex, the ears only at the tips and roots
TEST(triangulation, comb)
{
	ring comb = flat({{0, 0}});
	constexpr int teeth = 800;
	for (int i = 0; i < teeth; ++i)
		comb.insert(comb.end(), {{i + 0.0, 1, 0}, {i + 0.0, 10, 0}, {i + 0.5, 10, 0}, {i + 0.5, 1, 0}});
	comb.push_back({teeth, 0, 0});
	std::reverse(comb.begin() + 1, comb.end()); // counter-clockwise
	std::vector<std::uint32_t> triangles;
	ASSERT_EQ(triangulate_polygon(comb, std::vector<std::uint32_t>{std::uint32_t(comb.size())}, triangles),
	          triangulation_status::ok);
	EXPECT_EQ(triangles.size() / 3, comb.size() - 2);
	expect_covers({comb}, triangles);
}

TEST(triangulation, faces_without_area)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const struct
	{
		std::string name;
		std::vector<point3> points;
		std::vector<std::uint32_t> sizes;
	} rows[] = {
	    {"no rings", {}, {}},
	    {"two points", {{0, 0, 0}, {1, 0, 0}}, {2}},
	    {"three points on a line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {3}},
	    {"points on a line in space", {{0, 0, 0}, {1, 2, 3}, {2, 4, 6}, {-1, -2, -3}}, {4}},
	    {"one point four times", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {4}},
	    {"a sliver 1e-13 wide", {{0, 0, 0}, {1, 0, 0}, {1, 1e-13, 0}}, {3}},
	    {"ring sizes that add up to more than the points", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {3, 3}},
	    {"ring sizes that leave points over", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {3}},
	    {"a coordinate not a number", {{0, 0, 0}, {1, 0, 0}, {0, nan, 0}}, {3}},
	    {"an infinite coordinate",
	     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0.5, 0}, {0.5, 0.5, std::numeric_limits<double>::infinity()}},
	     {3, 2}},
	};
	for (const auto& row : rows)
	{
		SCOPED_TRACE(row.name);
		std::vector<std::uint32_t> triangles{7, 8, 9}; // appended to, never cleared
		EXPECT_EQ(triangulate_polygon(row.points, row.sizes, triangles), triangulation_status::degenerate);
		EXPECT_EQ(triangles, (std::vector<std::uint32_t>{7, 8, 9}));
	}
}

// Holes that are no holes: left out, or reported, and the rest still covers the outer ring
TEST(triangulation, holes_left_out)
{
	const ring outer = square(0, 0, 4, 4);
	const struct
	{
		std::string name;
		ring hole;
		triangulation_status status;
	} rows[] = {
	    {"a hole of two points", flat({{1, 1}, {2, 2}}), triangulation_status::ok},
	    {"a hole on a line", flat({{1, 1}, {2, 2}, {3, 3}}), triangulation_status::ok},
	    {"a hole outside the outer ring", square(5, 1, 6, 2), triangulation_status::degenerate},
	};
	for (const auto& row : rows)
	{
		SCOPED_TRACE(row.name);
		const flat_face face = flatten({outer, row.hole});
		std::vector<std::uint32_t> triangles;
		EXPECT_EQ(triangulate_polygon(face.points, face.sizes, triangles), row.status);
		EXPECT_EQ(triangles.size() / 3, 2u);
		expect_covers({outer}, triangles);
	}
}

// Rings that cross: whatever comes out, it comes out, and every index is a point
TEST(triangulation, crossing_rings_end)
{
	const std::vector<std::vector<ring>> faces = {
	    {flat({{0, 0}, {4, 4}, {4, 0}, {0, 4}})},                         // a bow tie
	    {square(0, 0, 4, 4), square(3, 1, 6, 3)},                         // a hole across the boundary
	    {square(0, 0, 4, 4), square(1, 1, 3, 3), square(2, 2, 3.5, 3.5)}, // holes that overlap
	    {flat({{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2, -2}, {1, -2}, {1, 4}, {0, 4}})},
	};
	for (const std::vector<ring>& rings : faces)
	{
		const flat_face face = flatten(rings);
		std::vector<std::uint32_t> triangles;
		triangulate_polygon(face.points, face.sizes, triangles);
		EXPECT_EQ(triangles.size() % 3, 0u);
		EXPECT_LE(triangles.size() / 3, face.points.size() + 2 * rings.size());
		for (const std::uint32_t index : triangles)
			EXPECT_LT(index, face.points.size());
	}
}

// At the limit a face is cut; one point more and nothing is appended
TEST(triangulation, size_limit)
{
	ring circle;
	for (std::size_t i = 0; i < max_triangulated_points; ++i)
	{
		const double angle = 2 * std::numbers::pi * double(i) / double(max_triangulated_points);
		circle.push_back({std::cos(angle), std::sin(angle), 0});
	}
	std::vector<std::uint32_t> triangles;
	ASSERT_EQ(
	    triangulate_polygon(circle, std::vector<std::uint32_t>{std::uint32_t(circle.size())}, triangles),
	    triangulation_status::ok);
	EXPECT_EQ(triangles.size() / 3, circle.size() - 2);

	circle.push_back({1, 0, 0});
	triangles.clear();
	EXPECT_EQ(
	    triangulate_polygon(circle, std::vector<std::uint32_t>{std::uint32_t(circle.size())}, triangles),
	    triangulation_status::too_large);
	EXPECT_TRUE(triangles.empty());
}

// Polygon triangulation against GLU's tessellator, on random star-shaped faces with convex holes.
#include "collada/polygon_triangulation.h"
#include "triangulation_checks.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace mirvek;
using namespace mirvek::triangulation_checks;

namespace
{

// A star-shaped outer ring round the origin, jittered in angle and radius, and up to six
// convex holes that neither touch each other nor leave the disk that the ring encloses
std::vector<ring> random_face(std::mt19937_64& random, int max_points)
{
	auto uniform = [&](double low, double high)
	{ return std::uniform_real_distribution<double>(low, high)(random); };
	auto count = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
	const double pi = std::numbers::pi;

	const int n = count(5, max_points);
	const double step = 2 * pi / n, min_radius = 5;
	ring outer;
	for (int i = 0; i < n; ++i)
	{
		const double angle = step * (i + uniform(-0.3, 0.3)), radius = uniform(min_radius, 10);
		outer.push_back({radius * std::cos(angle), radius * std::sin(angle), 0});
	}
	if (count(0, 1))
		std::reverse(outer.begin(), outer.end());
	std::vector<ring> rings{outer};

	// angles at most 1.6 steps apart: every edge at least min_radius cos(0.8 step) from the origin
	const double safe = min_radius * std::cos(0.8 * step);
	std::vector<std::array<double, 3>> disks; // x, y, radius
	const int holes = count(0, 6);
	for (int attempt = 0; attempt < 50 && int(disks.size()) < holes; ++attempt)
	{
		const double r = uniform(0.05, 0.25) * safe, d = std::sqrt(uniform(0, 1)) * (safe - r),
		             a = uniform(0, 2 * pi);
		const std::array<double, 3> disk{d * std::cos(a), d * std::sin(a), r};
		bool apart = true;
		for (const auto& other : disks)
			apart = apart && std::hypot(disk[0] - other[0], disk[1] - other[1]) > disk[2] + other[2] + 0.01;
		if (!apart)
			continue;
		disks.push_back(disk);
		std::vector<double> angles(std::size_t(count(3, 8)));
		for (double& angle : angles)
			angle = uniform(0, 2 * pi);
		std::sort(angles.begin(), angles.end());
		ring hole;
		for (const double angle : angles)
			hole.push_back({disk[0] + r * std::cos(angle), disk[1] + r * std::sin(angle), 0});
		if (count(0, 1))
			std::reverse(hole.begin(), hole.end());
		rings.push_back(hole);
	}
	return rings;
}

// GLU's triangles for the face, odd winding, as corner triples
struct glu_output
{
	std::vector<point3> corners;
	std::deque<std::array<GLdouble, 3>> made; // points GLU made where edges cross
	GLenum error = 0;
};

void GLAPIENTRY on_vertex(void* vertex, void* data)
{
	const GLdouble* p = static_cast<const GLdouble*>(vertex);
	static_cast<glu_output*>(data)->corners.push_back({p[0], p[1], p[2]});
}

void GLAPIENTRY on_edge_flag(GLboolean, void*) {} // asks for separate triangles

void GLAPIENTRY on_combine(GLdouble coords[3], void* [4], GLfloat[4], void** made, void* data)
{
	auto& output = *static_cast<glu_output*>(data);
	output.made.push_back({coords[0], coords[1], coords[2]});
	*made = output.made.back().data();
}

void GLAPIENTRY on_error(GLenum error, void* data)
{
	static_cast<glu_output*>(data)->error = error;
}

glu_output glu_triangles(const std::vector<ring>& rings)
{
	std::vector<std::vector<std::array<GLdouble, 3>>> coordinates;
	for (const ring& r : rings)
	{
		coordinates.emplace_back();
		for (const point3& p : r)
			coordinates.back().push_back({p.x, p.y, p.z});
	}
	glu_output output;
	GLUtesselator* tess = gluNewTess();
	gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&on_vertex));
	gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(&on_edge_flag));
	gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&on_combine));
	gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&on_error));
	gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
	gluTessNormal(tess, 0, 0, 1);
	gluTessBeginPolygon(tess, &output);
	for (auto& contour : coordinates)
	{
		gluTessBeginContour(tess);
		for (auto& p : contour)
			gluTessVertex(tess, p.data(), p.data());
		gluTessEndContour(tess);
	}
	gluTessEndPolygon(tess);
	gluDeleteTess(tess);
	return output;
}

double area_of(const point3& a, const point3& b, const point3& c)
{
	return length(cross(minus(b, a), minus(c, a))) / 2;
}

} // namespace

// Equal areas, and every centroid of ours inside a triangle of GLU's; then the checks of
// the table test: windings, centroids in the face, the face's points covered once.
TEST(triangulation_glu, random_faces)
{
	for (std::uint64_t seed = 1; seed <= 300; ++seed)
	{
		SCOPED_TRACE("seed " + std::to_string(seed));
		std::mt19937_64 random(seed);
		const std::vector<ring> rings = random_face(random, seed % 10 == 0 ? 600 : 40);
		const flat_face face = flatten(rings);
		std::vector<std::uint32_t> ours;
		ASSERT_EQ(triangulate_polygon(face.points, face.sizes, ours), triangulation_status::ok);
		EXPECT_EQ(ours.size() / 3, face.points.size() + 2 * (rings.size() - 1) - 2);

		const glu_output glu = glu_triangles(rings);
		ASSERT_EQ(glu.error, 0u);
		ASSERT_TRUE(glu.made.empty()) << "the fixture's rings cross";
		double glu_area = 0, our_area = 0;
		for (std::size_t t = 0; t < glu.corners.size(); t += 3)
			glu_area += area_of(glu.corners[t], glu.corners[t + 1], glu.corners[t + 2]);
		const plane to_2d = plane_facing({0, 0, 1});
		for (std::size_t t = 0; t < ours.size(); t += 3)
		{
			const point3 a = face.points[ours[t]], b = face.points[ours[t + 1]], c = face.points[ours[t + 2]];
			our_area += area_of(a, b, c);
			const point2 centroid = to_2d({(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, 0});
			bool covered = false;
			for (std::size_t g = 0; g < glu.corners.size() && !covered; g += 3)
				covered = in_triangle(to_2d(glu.corners[g]), to_2d(glu.corners[g + 1]),
				                      to_2d(glu.corners[g + 2]), centroid, 1e-9);
			EXPECT_TRUE(covered) << "triangle " << t / 3 << " lies outside GLU's";
		}
		EXPECT_NEAR(our_area, glu_area, 1e-9 * glu_area);
		expect_covers(rings, ours);
	}
}

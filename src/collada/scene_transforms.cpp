// Scene transforms: matrices of COLLADA's transform elements, composed as nodes nest.
#include "scene_transforms.h"

#include <cmath>

namespace mirvek
{
namespace
{

constexpr double degrees = 3.14159265358979323846 / 180.0;

struct vec3
{
	double x, y, z;
};

vec3 sub(vec3 a, vec3 b)
{
	return {a.x - b.x, a.y - b.y, a.z - b.z};
}

vec3 cross(vec3 a, vec3 b)
{
	return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(vec3 a, vec3 b)
{
	return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The vector made unit length; false where it is (nearly) zero.
bool unit(vec3& a)
{
	// Components under about 1e-162 square to zero and huge ones to infinity; both end in false,
	// with the vector left as it was. The negated comparison catches NaN too.
	double length = std::sqrt(dot(a, a));
	if (!(length > 1e-300) || !std::isfinite(length))
		return false;
	a = {a.x / length, a.y / length, a.z / length};
	return true;
}

vec3 at(const transform_record& t, std::uint32_t i)
{
	// The count can be larger than the 16 values stored, but the highest index asked for here is 8
	// (lookat's up), so the reads stay inside the array.
	auto value = [&](std::uint32_t k) { return k < t.count ? t.values[k] : 0.0; };
	return {value(i), value(i + 1), value(i + 2)};
}

} // namespace

matrix4 multiply(const matrix4& a, const matrix4& b)
{
	matrix4 c;
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
		{
			double sum = 0;
			for (int k = 0; k < 4; ++k)
				sum += a.m[i][k] * b.m[k][j];
			c.m[i][j] = sum;
		}
	return c;
}

matrix4 transform_matrix(const transform_record& t)
{
	// Starts as the identity, so a case that breaks off early returns that, or what it has written
	// so far.
	matrix4 r;
	switch (t.kind)
	{
	case transform_kind::matrix:
		// Row by row: number 7, counted from 0, goes to row 1, column 3.
		if (t.count == 16)
			for (int i = 0; i < 16; ++i)
				r.m[i / 4][i % 4] = t.values[i];
		break;
	case transform_kind::translate:
	{
		vec3 v = at(t, 0);
		r.m[0][3] = v.x, r.m[1][3] = v.y, r.m[2][3] = v.z;
		break;
	}
	case transform_kind::scale:
		for (std::uint32_t i = 0; i < 3; ++i)
			r.m[i][i] = i < t.count ? t.values[i] : 1.0;
		break;
	case transform_kind::rotate:
	{
		vec3 a = at(t, 0);
		if (!unit(a))
			break;
		double angle = (t.count > 3 ? t.values[3] : 0.0) * degrees;
		// The axis-angle formula, which needs the unit axis: 0 0 1 90 gives c = 0 and s = 1 up to
		// rounding, so +X turns to +Y.
		double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
		r.m[0][0] = c + a.x * a.x * k;
		r.m[0][1] = a.x * a.y * k - a.z * s;
		r.m[0][2] = a.x * a.z * k + a.y * s;
		r.m[1][0] = a.y * a.x * k + a.z * s;
		r.m[1][1] = c + a.y * a.y * k;
		r.m[1][2] = a.y * a.z * k - a.x * s;
		r.m[2][0] = a.z * a.x * k - a.y * s;
		r.m[2][1] = a.z * a.y * k + a.x * s;
		r.m[2][2] = c + a.z * a.z * k;
		break;
	}
	case transform_kind::lookat:
	{
		vec3 eye = at(t, 0), target = at(t, 3), up = at(t, 6);
		// Written before the direction is checked, so both early exits below still keep the move
		// to eye.
		r.m[0][3] = eye.x, r.m[1][3] = eye.y, r.m[2][3] = eye.z;
		vec3 f = sub(target, eye);
		if (!unit(f))
			break;
		vec3 s = cross(f, up);
		if (!unit(s))
			break;
		// Already of unit length, since s and f are unit vectors at right angles.
		vec3 u = cross(s, f);
		// Eye 0 0 0, target 0 0 -1 and up 0 1 0 give f = (0, 0, -1), s = (1, 0, 0) and u = (0, 1,
		// 0): the identity.
		const vec3 columns[3] = {s, u, {-f.x, -f.y, -f.z}};
		for (int j = 0; j < 3; ++j)
			r.m[0][j] = columns[j].x, r.m[1][j] = columns[j].y, r.m[2][j] = columns[j].z;
		break;
	}
	case transform_kind::skew:
	{
		double angle = (t.count > 0 ? t.values[0] : 0.0) * degrees;
		vec3 q = at(t, 1), d = at(t, 4);
		if (!unit(d))
			break;
		// Takes out of q its part along d; if nothing is left, no skew direction exists and the
		// result stays the identity.
		double along = dot(q, d);
		q = {q.x - along * d.x, q.y - along * d.y, q.z - along * d.z};
		if (!unit(q))
			break;
		// With 45 0 1 0 1 0 0 the tangent is about 1 and lands in row 0, column 1, so (x, y, z)
		// goes to (x + y, y, z).
		double tangent = std::tan(angle);
		const double dv[3] = {d.x, d.y, d.z}, qv[3] = {q.x, q.y, q.z};
		for (int i = 0; i < 3; ++i)
			for (int j = 0; j < 3; ++j)
				r.m[i][j] += tangent * dv[i] * qv[j];
		break;
	}
	}
	return r;
}

matrix4 node_matrix(const node_record& node)
{
	matrix4 m;
	// Each matrix is multiplied on the right, so the last transform acts on a point first:
	// translate followed by scale scales, then moves.
	for (const transform_record& t : node.transforms)
		m = multiply(m, transform_matrix(t));
	return m;
}

matrix4 scaled_translation(matrix4 a, double factor)
{
	// Only the offset changes, so positions can go to another unit while rotation and scale stay
	// as they are.
	for (int i = 0; i < 3; ++i)
		a.m[i][3] *= factor;
	return a;
}

matrix4 scale_matrix(double factor)
{
	matrix4 s;
	for (int i = 0; i < 3; ++i)
		s.m[i][i] = factor;
	return s;
}

matrix4 up_axis_matrix(std::string_view up_axis)
{
	// Both cases are pure rotations, so they keep the winding of triangles: (1, 2, 3) becomes (1,
	// 3, -2) for Z_UP and (-2, 1, 3) for X_UP.
	matrix4 a;
	if (up_axis == "Z_UP")
	{
		// (x, y, z) to (x, z, -y)
		a.m[1][1] = 0, a.m[1][2] = 1;
		a.m[2][1] = -1, a.m[2][2] = 0;
	}
	else if (up_axis == "X_UP")
	{
		// (x, y, z) to (-y, x, z)
		a.m[0][0] = 0, a.m[0][1] = -1;
		a.m[1][0] = 1, a.m[1][1] = 0;
	}
	return a;
}

double determinant3(const matrix4& a)
{
	// Expanded along the first row; a negative result means the matrix mirrors, which reverses
	// winding.
	const auto& m = a.m;
	return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
	       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
	       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

bool linear_is_identity(const matrix4& a)
{
	// Compared exactly, with no tolerance: a matrix off by rounding counts as different, and so
	// does one holding NaN.
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			if (a.m[i][j] != (i == j ? 1.0 : 0.0))
				return false;
	return true;
}

bool is_identity(const matrix4& a)
{
	// The bottom row isn't looked at.
	return linear_is_identity(a) && a.m[0][3] == 0 && a.m[1][3] == 0 && a.m[2][3] == 0;
}

bool normal_matrix(const matrix4& a, double n[9])
{
	const auto& m = a.m;
	double det = determinant3(a);
	// Filled in before the test below, so a caller that ignores a false return still has a usable
	// matrix; indices 0, 4 and 8 are the diagonal.
	for (int i = 0; i < 9; ++i)
		n[i] = i % 4 == 0 ? 1.0 : 0.0;
	if (!(std::fabs(det) > 1e-300) || !std::isfinite(det))
		return false;
	// the inverse transpose is the cofactor matrix over the determinant
	n[0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
	// Lengths aren't kept: a scale of 2 1 1 has determinant 2 and gives the diagonal 0.5, 1, 1, so
	// transformed normals need normalizing again.
	n[1] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
	n[2] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
	n[3] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
	n[4] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
	n[5] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
	n[6] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
	n[7] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
	n[8] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
	return true;
}

} // namespace mirvek

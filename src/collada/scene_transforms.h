// Scene transforms: COLLADA's transform elements as matrices, and what placing a mesh by one needs.
#pragma once

#include "collada_model.h"

#include <string_view>

namespace mirvek
{

// A 4x4 matrix for column vectors (p' = M p), m[row][col].
struct matrix4
{
	double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

// Returns a b (b applied first).
matrix4 multiply(const matrix4& a, const matrix4& b);

// Takes a transform element's record; returns its matrix:
// - matrix: its 16 numbers row by row (as written; a matrix of other than 16 numbers is the identity);
// - translate x y z, scale x y z;
// - rotate x y z degrees: right-handed about the axis made unit length (a zero axis: identity);
// - lookat eye target up: the matrix that puts the origin at eye with -Z toward target and +Y
//   toward up (columns s, u, -f; f = unit(target - eye), s = unit(f x up), u = s x f): the
//   inverse of a view matrix; where eye is target or up is along f, the translation to eye;
// - skew degrees r d: I + tan(degrees) t q^T with t = unit(d) and q = unit(r - (r.t) t), so that
//   points move along d in proportion to their extent along q; identity where d is zero or
//   r lies along d.
// Missing numbers are 0 (a scale's are 1).
matrix4 transform_matrix(const transform_record& t);

// Takes a node; returns its transforms composed in document order (the first outermost).
matrix4 node_matrix(const node_record& node);

// Returns the matrix with its translation (the fourth column's first three rows) times factor.
matrix4 scaled_translation(matrix4 a, double factor);

// Returns the uniform scale by factor.
matrix4 scale_matrix(double factor);

// Takes a document's up axis as written ("X_UP", "Y_UP", "Z_UP"; others count as Y_UP);
// returns the rotation to Y up: Z_UP maps (x, y, z) to (x, z, -y), X_UP to (-y, x, z).
matrix4 up_axis_matrix(std::string_view up_axis);

// The determinant of the upper-left 3x3.
double determinant3(const matrix4& a);

// Whether the upper-left 3x3 is exactly the identity; and the whole matrix.
bool linear_is_identity(const matrix4& a);
bool is_identity(const matrix4& a);

// Takes a matrix; returns in n (row-major 3x3) the inverse transpose of its upper-left 3x3,
// which carries normals; false (n the identity) where that 3x3 is singular.
bool normal_matrix(const matrix4& a, double n[9]);

} // namespace mirvek

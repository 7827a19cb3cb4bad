#!/bin/sh
# What two OBJ readers, assimp and tinyobjloader, make of mirvek_obj --xml's output for each
# exporter sample, against assimp's own reading of the .dae.
# usage: readers_xml_test.sh TESTS_DIR PROGRAM [C++ COMPILER]
# Needs the assimp command (Debian's assimp-utils); tinyobjloader (libtinyobjloader-dev) is
# used where its header is found. Exits 77 when assimp is missing.
#
# What is compared, per document, is the number of faces, two ways:
# - as listed: `assimp info -r` (no post-processing) counts one face per <triangles> triangle,
#   <polylist>/<polygons> polygon and strip or fan triangle of the .dae, and one per f line of
#   the OBJ; tinyobjloader without triangulation counts one per f line;
# - triangulated: `assimp info` without -r runs assimp's default post-processing, which
#   triangulates (a polygon of n corners becomes n - 2 triangles) on both the .dae and the OBJ,
#   and tinyobjloader's triangulation does the same to each f line.
# Both sides go through the same steps, so degenerate-face removal and the splitting of a
# mesh by material change nothing in the totals. The samples hold no <ph>, lines or points,
# whose counts the two formats would not share.
tests=$1
program=$2
compiler=${3:-c++}
command -v assimp > /dev/null 2>&1 || { echo "assimp (assimp-utils) is not installed: skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

faces() { # faces FILE [-r]: assimp's count of faces
	assimp info "$@" 2> /dev/null | awk '/^Faces:/ { print $2 }'
}

tinyobj=
if [ -f /usr/include/tiny_obj_loader.h ]; then
	cat > "$work/count.cpp" << 'EOF'
// Prints the faces of an OBJ file as tinyobjloader reads it: listed, then triangulated.
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
#include <cstdio>

static long count_faces(const char *path, bool triangulate)
{
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warnings, errors;
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warnings, &errors, path, nullptr, triangulate))
        return -1;
    long faces = 0;
    for (const auto &shape : shapes)
        faces += static_cast<long>(shape.mesh.num_face_vertices.size());
    return faces;
}

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    std::printf("%ld %ld\n", count_faces(argv[1], false), count_faces(argv[1], true));
    return 0;
}
EOF
	if "$compiler" -O1 -o "$work/count" "$work/count.cpp" 2> "$work/compile"; then
		tinyobj=$work/count
	else
		echo "FAIL: the tinyobjloader counter does not build:"
		cat "$work/compile"
		failed=$((failed + 1))
	fi
fi

for doc in "$tests"/samples/*.dae; do
	name=$(basename "$doc")
	if ! "$program" --xml "$doc" > "$work/out.obj" 2> "$work/err"; then
		echo "FAIL $name: mirvek_obj --xml failed: $(cat "$work/err")"
		failed=$((failed + 1))
		continue
	fi
	listed=$(faces "$doc" -r)
	triangles=$(faces "$doc")
	got_listed=$(faces "$work/out.obj" -r)
	got_triangles=$(faces "$work/out.obj")
	why=
	[ -n "$listed" ] && [ -n "$triangles" ] || why="assimp does not read the .dae"
	[ -n "$why" ] || [ "$got_listed $got_triangles" = "$listed $triangles" ] ||
		why="assimp reads ${got_listed:-nothing} faces, ${got_triangles:-no} triangles from the OBJ, $listed and $triangles from the .dae"
	if [ -z "$why" ] && [ -n "$tinyobj" ]; then
		counts=$("$tinyobj" "$work/out.obj")
		[ "$counts" = "$listed $triangles" ] ||
			why="tinyobjloader reads faces and triangles '$counts' from the OBJ, assimp '$listed $triangles' from the .dae"
	fi
	if [ -n "$why" ]; then
		echo "FAIL $name: $why"
		failed=$((failed + 1))
	else
		passed=$((passed + 1))
	fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

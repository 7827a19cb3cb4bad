// What real OBJ readers make of the output, beside the document's own geometry read as XML.
// For documents in the expected layout the three agree within the six written decimals.
#include "conversion/conversion.h"
#include "test_files.h"

#include <assimp/Importer.hpp>
#include <assimp/mesh.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <tiny_obj_loader.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace mirvek;

namespace
{

using point = std::array<double, 3>;

// Per geometry: its positions, and the position of every corner of its first triangle list.
struct geometry_data
{
	std::vector<point> vertices;
	std::vector<point> corners;
};

// The document read as XML: each geometry's first source, and the VERTEX indices of its first
// <triangles>, found by the offsets and the number of its inputs.
std::vector<geometry_data> read_collada(const std::string& path)
{
	pugi::xml_document document;
	EXPECT_TRUE(document.load_file(path.c_str())) << path;
	std::vector<geometry_data> result;
	for (pugi::xpath_node node : document.select_nodes("//*[local-name()='geometry']"))
	{
		pugi::xml_node mesh = node.node().child("mesh");
		geometry_data geometry;
		std::istringstream numbers(mesh.child("source").child("float_array").text().get());
		std::vector<double> values;
		for (double v; numbers >> v;)
			values.push_back(v);
		for (std::size_t i = 0; i + 2 < values.size(); i += 3)
			geometry.vertices.push_back({values[i], values[i + 1], values[i + 2]});

		if (pugi::xml_node triangles = mesh.child("triangles"))
		{
			unsigned stride = 0, vertex_offset = 0;
			for (pugi::xml_node input : triangles.children("input"))
			{
				unsigned offset = input.attribute("offset").as_uint();
				stride = std::max(stride, offset + 1);
				if (std::string(input.attribute("semantic").value()) == "VERTEX")
					vertex_offset = offset;
			}
			std::istringstream indices(triangles.child("p").text().get());
			std::vector<std::size_t> p;
			for (std::size_t v; indices >> v;)
				p.push_back(v);
			for (std::size_t i = vertex_offset; i < p.size(); i += stride)
				geometry.corners.push_back(geometry.vertices.at(p[i]));
		}
		result.push_back(geometry);
	}
	return result;
}

// The OBJ text of a document, in a file of its own ending in .obj.
struct converted
{
	temp_file obj;
	std::string path;
	explicit converted(const std::string& document) : path(obj.path + ".obj")
	{
		temp_file errors;
		EXPECT_EQ(convert_document(document.c_str(), obj.file, errors.file), 0);
		std::fclose(obj.file);
		obj.file = nullptr;
		std::rename(obj.path.c_str(), path.c_str());
	}
	~converted()
	{
		std::remove(path.c_str());
	}
};

// What tinyobjloader reads: every vertex of the file in order, and the corners per group.
struct tinyobj_result
{
	bool loaded = false;
	std::string messages;
	std::vector<point> vertices;
	std::vector<geometry_data> groups;
};

tinyobj_result read_with_tinyobjloader(const std::string& path)
{
	tinyobj::attrib_t attrib;
	std::vector<tinyobj::shape_t> shapes;
	std::vector<tinyobj::material_t> materials;
	std::string warnings, errors;
	tinyobj_result result;
	result.loaded = tinyobj::LoadObj(&attrib, &shapes, &materials, &warnings, &errors, path.c_str());
	result.messages = warnings + errors;
	auto vertex = [&](int i)
	{
		return point{attrib.vertices[3 * std::size_t(i)], attrib.vertices[3 * std::size_t(i) + 1],
		             attrib.vertices[3 * std::size_t(i) + 2]};
	};
	for (const tinyobj::shape_t& shape : shapes)
	{
		geometry_data group;
		for (const tinyobj::index_t& index : shape.mesh.indices)
			group.corners.push_back(vertex(index.vertex_index));
		result.groups.push_back(group);
	}
	for (std::size_t i = 0; i + 2 < attrib.vertices.size(); i += 3)
		result.vertices.push_back(vertex(int(i / 3)));
	return result;
}

// The face corners of every mesh, as assimp reads them (it keeps no shared vertices: each
// corner is a vertex of its mesh, and each group with faces is a mesh); empty when assimp
// rejects the file.
std::vector<std::vector<point>> assimp_meshes(const std::string& path, std::string& message)
{
	Assimp::Importer importer;
	const aiScene* scene = importer.ReadFile(path, 0);
	std::vector<std::vector<point>> meshes;
	if (!scene)
	{
		message = importer.GetErrorString();
		return meshes;
	}
	for (unsigned m = 0; m < scene->mNumMeshes; ++m)
	{
		const aiMesh* mesh = scene->mMeshes[m];
		std::vector<point> corners;
		for (unsigned f = 0; f < mesh->mNumFaces; ++f)
			for (unsigned k = 0; k < mesh->mFaces[f].mNumIndices; ++k)
			{
				const aiVector3D& v = mesh->mVertices[mesh->mFaces[f].mIndices[k]];
				corners.push_back({v.x, v.y, v.z});
			}
		meshes.push_back(corners);
	}
	return meshes;
}

// Six decimals are written, and assimp keeps single precision.
void expect_near(const std::vector<point>& got, const std::vector<point>& expected, double tolerance,
                 const std::string& what)
{
	ASSERT_EQ(got.size(), expected.size()) << what;
	for (std::size_t i = 0; i < got.size(); ++i)
		for (int k = 0; k < 3; ++k)
			ASSERT_NEAR(got[i][std::size_t(k)], expected[i][std::size_t(k)], tolerance)
			    << what << ", point " << i;
}

std::vector<point> all_vertices(const std::vector<geometry_data>& geometries)
{
	std::vector<point> out;
	for (const geometry_data& g : geometries)
		out.insert(out.end(), g.vertices.begin(), g.vertices.end());
	return out;
}

std::vector<point> all_corners(const std::vector<geometry_data>& geometries)
{
	std::vector<point> out;
	for (const geometry_data& g : geometries)
		out.insert(out.end(), g.corners.begin(), g.corners.end());
	return out;
}

const std::string source_dir = MIRVEK_SOURCE_DIR;

} // namespace

// Documents laid out as the converter expects: both readers see every vertex and every
// triangle corner of the XML, per group and in order.
TEST(obj_readers, agree_with_the_document)
{
	for (const char* name :
	     {"tests/samples/blender_cube_tri.dae", "tests/samples/blender_three_objects_tri.dae",
	      "tests/samples/blender_two_materials_tri.dae", "tests/golden/worked_example.dae",
	      "examples/two_boxes.dae"})
	{
		std::string document = source_dir + "/" + name;
		std::vector<geometry_data> xml = read_collada(document);
		converted obj(document);

		tinyobj_result tiny = read_with_tinyobjloader(obj.path);
		ASSERT_TRUE(tiny.loaded) << name << ": " << tiny.messages;
		ASSERT_EQ(tiny.groups.size(), xml.size()) << name;
		for (std::size_t g = 0; g < xml.size(); ++g)
			expect_near(tiny.groups[g].corners, xml[g].corners, 1e-6,
			            std::string(name) + ", tinyobjloader group " + std::to_string(g));
		expect_near(tiny.vertices, all_vertices(xml), 1e-6, std::string(name) + ", tinyobjloader vertices");

		std::string message;
		std::vector<std::vector<point>> meshes = assimp_meshes(obj.path, message);
		std::vector<const geometry_data*> with_faces;
		for (const geometry_data& g : xml)
			if (!g.corners.empty())
				with_faces.push_back(&g);
		ASSERT_EQ(meshes.size(), with_faces.size()) << name << ", assimp " << message;
		for (std::size_t m = 0; m < meshes.size(); ++m)
			expect_near(meshes[m], with_faces[m]->corners, 1e-5,
			            std::string(name) + ", assimp mesh " + std::to_string(m));
	}
}

// Outside the layout the vertex lines still come out right; what the readers see of the
// faces is stated here.
TEST(obj_readers, documents_outside_the_layout)
{
	struct outside
	{
		const char* name;
		const char* why;
	} documents[] = {
	    // the four line skips run into the index list, so the face line is empty
	    {"tests/samples/blender_no_uv_tri.dae", "triangle lists of two inputs"},
	    {"tests/samples/assimp_two_materials.dae", "polylists are not read"},
	};
	for (const outside& doc : documents)
	{
		std::string document = source_dir + "/" + doc.name;
		std::vector<geometry_data> xml = read_collada(document);
		converted obj(document);
		tinyobj_result tiny = read_with_tinyobjloader(obj.path);
		expect_near(tiny.vertices, all_vertices(xml), 1e-6,
		            std::string(doc.why) + ": tinyobjloader vertices");
		EXPECT_TRUE(all_corners(tiny.groups).empty()) << doc.why << ": tinyobjloader sees no face";
		std::string message;
		EXPECT_TRUE(assimp_meshes(obj.path, message).empty()) << doc.why << ": assimp sees no face";
	}
}

// Known limits of the readers, which the converter does not hide: an index one past the
// last vertex is written as 0, which no OBJ index may be.
TEST(obj_readers, index_zero_is_rejected)
{
	temp_file document("<COLLADA>\n<geometry>\n<mesh>\n<source>\n<float_array>0 0 0 1 0 0 0 1 0</float_array>\n"
	                   "<triangles>\n<input/>\n<input/>\n<input/>\n<p>0 0 0 1 1 1 3 3 3</p>\n");
	std::fclose(document.file);
	document.file = nullptr;
	converted obj(document.path);
	tinyobj_result tiny = read_with_tinyobjloader(obj.path);
	EXPECT_TRUE(all_corners(tiny.groups).empty()) << "tinyobjloader keeps no face of the file";
	std::string message;
	EXPECT_TRUE(assimp_meshes(obj.path, message).empty()) << "assimp rejects the file";
}

// Seeded generator of large COLLADA documents in the layout exporters write.
//
// usage: generate_document SIZE_MB many|one SEED OUTPUT
//        generate_document NODES scene SEED OUTPUT
//   many:  geometries of 50 to 5000 vertices each, until the size is reached
//   one:   one geometry that holds the whole size
//   scene: one geometry of 1500 vertices (3000 triangles), a material and its effect, and a
//          visual scene of NODES nodes, each placing the geometry with a <translate> and a
//          <rotate> of its own and binding the triangles' material symbol to the material;
//          NODES 0 writes no visual scene and no <scene> (the geometry alone). The geometry
//          is the same for every NODES with the same SEED.
// Every geometry has positions, normals and a UV map, <vertices>, and a <triangles> list
// with VERTEX, NORMAL and TEXCOORD inputs at offsets 0, 1 and 2; one in five has a second
// triangle list. Numbers are written as exporters write them: mostly 6 to 9 significant
// digits, some short decimals, integers and exponent forms.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct generator
{
	std::uint64_t state;
	std::uint64_t next()
	{
		// splitmix64
		std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
		z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
		z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
		return z ^ (z >> 31);
	}
	double unit()
	{
		return double(next() >> 11) * 0x1p-53;
	}
	std::uint64_t below(std::uint64_t n)
	{
		return next() % n;
	}
};

struct output
{
	std::FILE* file;
	std::vector<char> buffer;
	std::size_t used = 0;
	std::uint64_t total = 0;

	void flush()
	{
		if (used && std::fwrite(buffer.data(), 1, used, file) != used)
		{
			std::perror("generate_document: write");
			std::exit(1);
		}
		total += used;
		used = 0;
	}
	void text(const char* s, std::size_t n)
	{
		if (buffer.size() - used < n)
			flush();
		std::memcpy(buffer.data() + used, s, n);
		used += n;
	}
	void text(const std::string& s)
	{
		text(s.data(), s.size());
	}
	void text(const char* s)
	{
		text(s, std::strlen(s));
	}
	std::uint64_t size() const
	{
		return total + used;
	}
};

// Writes one number, after a space unless it is the first of its list.
void number(output& out, generator& g, double scale, bool first)
{
	char text[64];
	char* end = text;
	if (!first)
		*end++ = ' ';
	std::uint64_t kind = g.below(100);
	double value = (g.unit() * 2 - 1) * scale;
	if (kind < 80)
		end = std::to_chars(end, text + 64, value, std::chars_format::general, 6 + int(g.below(4))).ptr;
	else if (kind < 90)
		end = std::to_chars(end, text + 64, value, std::chars_format::fixed, 1 + int(g.below(3))).ptr;
	else if (kind < 97)
		end = std::to_chars(end, text + 64, std::int64_t(value)).ptr;
	else
		end = std::to_chars(end, text + 64, value * 1e-6, std::chars_format::scientific, 6).ptr;
	out.text(text, std::size_t(end - text));
}

void float_array(output& out, generator& g, const std::string& id, std::size_t count, int stride,
                 double scale)
{
	out.text("        <source id=\"" + id + "\">\n");
	out.text("          <float_array id=\"" + id + "-array\" count=\"" +
	         std::to_string(count * std::size_t(stride)) + "\">");
	for (std::size_t i = 0; i < count * std::size_t(stride); ++i)
		number(out, g, scale, i == 0);
	out.text("</float_array>\n          <technique_common>\n");
	out.text("            <accessor source=\"#" + id + "-array\" count=\"" + std::to_string(count) +
	         "\" stride=\"" + std::to_string(stride) + "\">\n");
	const char* names = stride == 3 ? "XYZ" : "ST";
	for (int k = 0; k < stride; ++k)
		out.text(std::string("              <param name=\"") + names[k] + "\" type=\"float\"/>\n");
	out.text("            </accessor>\n          </technique_common>\n        </source>\n");
}

void triangles(output& out, generator& g, const std::string& id, std::size_t triangle_count,
               std::size_t positions, std::size_t normals, std::size_t uvs)
{
	out.text("        <triangles material=\"Material-material\" count=\"" + std::to_string(triangle_count) +
	         "\">\n");
	out.text("          <input semantic=\"VERTEX\" source=\"#" + id + "-vertices\" offset=\"0\"/>\n");
	out.text("          <input semantic=\"NORMAL\" source=\"#" + id + "-normals\" offset=\"1\"/>\n");
	out.text("          <input semantic=\"TEXCOORD\" source=\"#" + id +
	         "-map-0\" offset=\"2\" set=\"0\"/>\n");
	out.text("          <p>");
	char text[64];
	for (std::size_t i = 0; i < triangle_count * 3; ++i)
	{
		std::uint64_t limits[3] = {positions, normals, uvs};
		for (std::uint64_t limit : limits)
		{
			char* end = text;
			if (out.buffer[out.used - 1] != '>')
				*end++ = ' '; // no space after "<p>" nor before "</p>"
			end = std::to_chars(end, text + 64, g.below(limit)).ptr;
			out.text(text, std::size_t(end - text));
		}
	}
	out.text("</p>\n        </triangles>\n");
}

void geometry(output& out, generator& g, std::size_t index, std::size_t vertices)
{
	std::string id = "mesh" + std::to_string(index) + "-mesh";
	std::size_t normals = vertices / 2 + 1;
	std::size_t uvs = vertices;
	out.text("    <geometry id=\"" + id + "\" name=\"mesh" + std::to_string(index) + "\">\n      <mesh>\n");
	float_array(out, g, id + "-positions", vertices, 3, 10.0);
	float_array(out, g, id + "-normals", normals, 3, 1.0);
	float_array(out, g, id + "-map-0", uvs, 2, 1.0);
	out.text("        <vertices id=\"" + id + "-vertices\">\n");
	out.text("          <input semantic=\"POSITION\" source=\"#" + id +
	         "-positions\"/>\n        </vertices>\n");
	triangles(out, g, id, vertices * 2, vertices, normals, uvs);
	if (g.below(5) == 0)
		triangles(out, g, id, vertices / 4 + 1, vertices, normals, uvs);
	out.text("      </mesh>\n    </geometry>\n");
}

// Writes one number drawn evenly from [low, high), with 6 significant digits.
void plain_number(output& out, generator& g, double low, double high)
{
	char text[64];
	char* end =
	    std::to_chars(text, text + 64, low + g.unit() * (high - low), std::chars_format::general, 6).ptr;
	out.text(text, std::size_t(end - text));
}

// The material Material-material, that the triangle lists name, and its phong effect.
void material_libraries(output& out)
{
	out.text("  <library_effects>\n    <effect id=\"Material-effect\">\n      <profile_COMMON>\n"
	         "        <technique sid=\"common\">\n          <phong>\n"
	         "            <ambient><color sid=\"ambient\">0 0 0 1</color></ambient>\n"
	         "            <diffuse><color sid=\"diffuse\">0.8 0.6 0.2 1</color></diffuse>\n"
	         "            <specular><color sid=\"specular\">0.5 0.5 0.5 1</color></specular>\n"
	         "            <shininess><float sid=\"shininess\">50</float></shininess>\n"
	         "          </phong>\n        </technique>\n      </profile_COMMON>\n    </effect>\n"
	         "  </library_effects>\n"
	         "  <library_materials>\n    <material id=\"Material-material\" name=\"Material\">\n"
	         "      <instance_effect url=\"#Material-effect\"/>\n    </material>\n  </library_materials>\n");
}

// The visual scene: nodes node0 ... each placing mesh0-mesh, moved within 100 units of the
// origin and turned by up to 180 degrees about an axis of its own.
void visual_scene(output& out, generator& g, std::size_t nodes)
{
	out.text("  <library_visual_scenes>\n    <visual_scene id=\"Scene\" name=\"Scene\">\n");
	for (std::size_t i = 0; i < nodes; ++i)
	{
		std::string name = "node" + std::to_string(i);
		out.text("      <node id=\"" + name + "\" name=\"" + name + "\" type=\"NODE\">\n");
		out.text("        <translate sid=\"location\">");
		for (int k = 0; k < 3; ++k)
		{
			if (k)
				out.text(" ");
			plain_number(out, g, -100, 100);
		}
		out.text("</translate>\n        <rotate sid=\"rotation\">");
		for (int k = 0; k < 3; ++k)
		{
			plain_number(out, g, -1, 1); // a zero axis is as good as impossible
			out.text(" ");
		}
		plain_number(out, g, -180, 180);
		out.text("</rotate>\n");
		out.text("        <instance_geometry url=\"#mesh0-mesh\" name=\"" + name + "\">\n");
		out.text(
		    "          <bind_material>\n            <technique_common>\n"
		    "              <instance_material symbol=\"Material-material\" target=\"#Material-material\"/>\n"
		    "            </technique_common>\n          </bind_material>\n"
		    "        </instance_geometry>\n      </node>\n");
	}
	out.text("    </visual_scene>\n  </library_visual_scenes>\n"
	         "  <scene>\n    <instance_visual_scene url=\"#Scene\"/>\n  </scene>\n");
}

// Writes what is left and closes the file; returns the exit status.
int finish(output& out, const char* path)
{
	out.flush();
	if (std::fclose(out.file) != 0)
	{
		std::perror(path);
		return 1;
	}
	return 0;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 5)
	{
		std::fputs("usage: generate_document SIZE_MB many|one SEED OUTPUT\n"
		           "       generate_document NODES scene SEED OUTPUT\n",
		           stderr);
		return 2;
	}
	std::uint64_t target = std::strtoull(argv[1], nullptr, 10) * 1000000ull;
	bool one = std::strcmp(argv[2], "one") == 0;
	bool scene = std::strcmp(argv[2], "scene") == 0;
	generator g{std::strtoull(argv[3], nullptr, 10)};
	output out{std::fopen(argv[4], "wb"), std::vector<char>(1 << 20)};
	if (!out.file)
	{
		std::perror(argv[4]);
		return 1;
	}

	out.text("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
	         "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
	         "  <asset>\n    <unit name=\"meter\" meter=\"1\"/>\n    <up_axis>Z_UP</up_axis>\n  </asset>\n");
	if (scene)
	{
		std::size_t nodes = std::size_t(std::strtoull(argv[1], nullptr, 10));
		material_libraries(out);
		out.text("  <library_geometries>\n");
		geometry(out, g, 0, 1500);
		out.text("  </library_geometries>\n");
		if (nodes)
			visual_scene(out, g, nodes);
		out.text("</COLLADA>\n");
		return finish(out, argv[4]);
	}
	out.text("  <library_geometries>\n");
	// about 250 bytes a vertex: 3 positions, 1.5 normals, 2 UVs and 2 triangles of 9 indices
	if (one)
		geometry(out, g, 0, std::size_t(target / 250));
	else
		for (std::size_t i = 0; out.size() < target; ++i)
			geometry(out, g, i, 50 + std::size_t(g.below(4950)));
	out.text("  </library_geometries>\n</COLLADA>\n");
	return finish(out, argv[4]);
}

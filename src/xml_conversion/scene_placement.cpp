// Scene placement: the visual scene's nodes walked in document order, each instance of a geometry placed in
// the world.
//
// A node's world matrix is its parent's times its own transforms; translations are taken to
// metres by the unit of the node's nearest <asset>, the mesh coordinates by the geometry's,
// and the document's up axis is turned to Y last. Nodes are walked with a stack of their
// own, not by recursion: a document may nest them thousands deep.
#include "conversion_run.h"

#include <algorithm>
#include <cstring>

namespace mirvek
{
namespace xml_conversion_detail
{
namespace
{

// Deeper chains of <instance_node> (each inside the last one's instanced node) are not
// followed: no document needs them, and a document could make their count grow as 2^depth.
constexpr std::size_t max_instanced_depth = 64;

// Controllers in a chain (a skin of a morph of ...) followed at most.
constexpr int max_controller_chain = 16;

// Nodes and instances visited in one walk at most: nodes that each place the next one twice
// would make 2^40 of a document of 40 nodes.
constexpr std::uint64_t max_visits = 10'000'000;

struct scene_walk
{
	conversion_run* r;
	const document_model* model;
	std::unordered_map<std::string_view, std::uint32_t> nodes; // by id
	std::unordered_map<std::string_view, const geometry_record*> geometries;
	std::unordered_map<std::string_view, const controller_record*> controllers;
	std::vector<double> node_units; // the unit that applies to each node
	matrix4 axis;
	bool writing = false;                     // false: the walk that finds the materials used
	std::vector<bool> placed;                 // of each geometry
	std::vector<const material_record*> used; // in order of first use
	std::unordered_set<const material_record*> is_used;
	std::uint64_t visits = 0;
};

// A frame of the walk: a node being walked and where its items are.
struct frame
{
	std::uint32_t node;
	matrix4 world;
	std::size_t next = 0;   // its next item
	bool instanced = false; // reached through an <instance_node>
	// the names of the nodes whose <instance_node>s led here, each with '_', so that the
	// groups of a node placed four times have four names
	std::string prefix;
};

double unit_or_one(const scene_walk& w, double unit)
{
	return w.r->options.keep_units || unit <= 0 ? 1.0 : unit;
}

std::string node_label(const node_record& n)
{
	std::string label = "node ";
	label += !n.name.empty() ? quoted(n.name) : !n.id.empty() ? quoted(n.id) : std::string("without a name");
	return label + " (line " + std::to_string(n.line) + ")";
}

// The world matrix of a node under a parent's.
matrix4 world_of(const scene_walk& w, const matrix4& parent, std::uint32_t node)
{
	const node_record& n = w.model->nodes[node];
	return multiply(parent, scaled_translation(node_matrix(n), unit_or_one(w, w.node_units[node])));
}

// Finds what a url of an instance names, or says why not (while writing); what() names the
// element that holds the url, made only for a message.
template <typename map, typename namer>
auto find_by_url(scene_walk& w, const map& m, const std::string& url, namer&& what)
    -> decltype(m.begin()->second)
{
	bool other_file;
	std::string_view id = referenced_id(url, other_file);
	if (other_file)
	{
		if (w.writing)
			say(*w.r, what() + " refers to another file (" + url + "), which is not read", true);
		return {};
	}
	auto found = m.find(id);
	if (found == m.end())
	{
		if (w.writing)
			say(*w.r, what() + " names " + quoted(url) + ", which the document does not hold", true);
		return {};
	}
	return found->second;
}

// The materials an instance binds, by symbol (nullptr for a target that is no material);
// the first binding of a symbol holds.
std::unordered_map<std::string_view, const material_record*> bindings_of(const conversion_run& r,
                                                                         const instance_record& inst)
{
	std::unordered_map<std::string_view, const material_record*> bound;
	for (const material_binding& b : inst.bindings)
	{
		bool other_file;
		auto found = r.materials.find(referenced_id(b.target, other_file));
		bound.emplace(b.symbol, !other_file && found != r.materials.end() ? found->second : nullptr);
	}
	return bound;
}

void add_used(scene_walk& w, const instance_record& inst, const geometry_record& g)
{
	std::unordered_map<std::string_view, const material_record*> bound = bindings_of(*w.r, inst);
	for (const primitive_record& prim : g.primitives)
	{
		auto found = bound.find(prim.material);
		if (prim.material.empty() || found == bound.end() || !found->second)
			continue;
		if (w.is_used.insert(found->second).second)
			w.used.push_back(found->second);
	}
}

// The axis swap a matrix is, where its upper-left 3x3 holds one 1 or -1 in each row and
// column and zeros elsewhere (and, with translation, its translation is zero).
axis_swap axis_swap_of(const matrix4& a, bool translation)
{
	axis_swap swap;
	int columns_used = 0;
	for (int i = 0; i < 3; ++i)
	{
		int found = -1;
		for (int j = 0; j < 3; ++j)
		{
			double v = a.m[i][j];
			if (v == 0)
				continue;
			if ((v != 1 && v != -1) || found >= 0)
				return {};
			found = j;
		}
		if (found < 0 || (columns_used & (1 << found)) != 0 || (translation && a.m[i][3] != 0))
			return {};
		columns_used |= 1 << found;
		swap.from[i] = found;
		swap.negate[i] = a.m[i][found] < 0;
	}
	swap.active = true;
	return swap;
}

// Writes (or, before writing, notes the materials of) one instance of a geometry or
// controller in the node of frame f.
void place_instance(scene_walk& w, const frame& f, const instance_record& inst)
{
	conversion_run& r = *w.r;
	const node_record& n = w.model->nodes[f.node];
	auto what = [&]
	{
		return std::string(inst.kind == instance_kind::geometry ? "the <instance_geometry>"
		                                                        : "the <instance_controller>") +
		       " at line " + std::to_string(inst.line) + " in " + node_label(n);
	};
	matrix4 bind; // the bind-shape matrices of the controllers on the way
	const geometry_record* g = nullptr;
	if (inst.kind == instance_kind::geometry)
		g = find_by_url(w, w.geometries, inst.url, what);
	else
	{
		std::string url = inst.url;
		std::vector<const controller_record*> chain;
		for (int depth = 0; depth < max_controller_chain && !g; ++depth)
		{
			const controller_record* c = find_by_url(w, w.controllers, url, what);
			if (!c)
				return;
			if (!c->skin && !c->morph)
			{
				if (w.writing)
					say(r,
					    "the controller " + quoted(c->id) + " (line " + std::to_string(c->line) +
					        ") has neither <skin> nor <morph>; what it controls is not written",
					    true);
				return;
			}
			if (c->skin && c->has_bind_shape)
			{
				matrix4 b = transform_matrix(c->bind_shape);
				bind = multiply(bind, b);
			}
			bool other_file;
			std::string_view id = referenced_id(c->source, other_file);
			if (!other_file && w.controllers.count(id) != 0)
			{
				if (std::find(chain.begin(), chain.end(), c) != chain.end())
				{
					if (w.writing)
						say(r,
						    what() + " leads to the controller " + quoted(c->id) +
						        " again, through its sources; it is not written",
						    true);
					return;
				}
				chain.push_back(c);
				url = c->source;
				continue;
			}
			g = find_by_url(
			    w, w.geometries, c->source,
			    [&]
			    { return "the controller " + quoted(c->id) + " (line " + std::to_string(c->line) + ")"; });
			if (!g)
				return;
		}
		if (!g)
		{
			if (w.writing)
				say(r,
				    what() + " leads through more than " + std::to_string(max_controller_chain) +
				        " controllers; it is not written",
				    true);
			return;
		}
	}
	if (!g)
		return;
	w.placed[std::size_t(g->number - 1)] = true;
	if (!w.writing)
	{
		add_used(w, inst, *g);
		return;
	}

	double unit = unit_or_one(w, g->unit > 0 ? g->unit : w.node_units[f.node]);
	placement place;
	matrix4 moved = multiply(multiply(w.axis, f.world), scaled_translation(bind, unit));
	place.positions = multiply(moved, scale_matrix(unit));
	place.moves = !is_identity(place.positions);
	// the unit, a positive uniform scale, turns no normal and mirrors nothing (and a tiny one
	// would take the determinant below what a double holds)
	place.turns = !linear_is_identity(moved);
	if (place.turns)
		normal_matrix(moved, place.normals);
	place.mirrored = determinant3(moved) < 0;
	place.position_swap = axis_swap_of(place.positions, true);
	place.normal_swap = axis_swap_of(moved, false);
	place.bound = bindings_of(r, inst);
	place.instance = &inst;
	std::string label = !n.name.empty() ? n.name : n.id;
	place.group = f.prefix + (label.empty() ? group_name(*g) : line_name(label) + "_" + group_name(*g));
	place.where = node_label(n);

	r.place = &place;
	r.vertex_lines = r.texture_lines = r.normal_lines = 0;
	write_geometry(r, *g);
	r.vertex_lines_before += r.vertex_lines;
	r.texture_lines_before += r.texture_lines;
	r.normal_lines_before += r.normal_lines;
	r.place = nullptr;
	r.g = nullptr;
}

bool stopped(const scene_walk& w)
{
	return w.r->out.failed || w.r->read_error != 0;
}

// The node that an <instance_node> places, or nullptr after saying why not (while writing).
const std::uint32_t* instanced_node(scene_walk& w, const std::vector<frame>& stack,
                                    const instance_record& inst)
{
	const node_record& n = w.model->nodes[stack.back().node];
	auto what = [&]
	{ return "the <instance_node> at line " + std::to_string(inst.line) + " in " + node_label(n); };
	bool other_file;
	std::string_view id = referenced_id(inst.url, other_file);
	auto found = w.nodes.find(id);
	if (other_file || found == w.nodes.end())
	{
		if (w.writing)
			say(*w.r,
			    what() + (other_file ? " refers to another file (" + inst.url + "), which is not read"
			                         : " names " + quoted(inst.url) + ", which the document does not hold"),
			    true);
		return nullptr;
	}
	std::size_t depth = 0;
	for (const frame& f : stack)
	{
		if (f.node == found->second)
		{
			if (w.writing)
				say(*w.r, what() + " places a node that holds it; it is not followed", true);
			return nullptr;
		}
		depth += f.instanced ? 1 : 0;
	}
	if (depth >= max_instanced_depth)
	{
		if (w.writing)
			say(*w.r,
			    what() + " is more than " + std::to_string(max_instanced_depth) +
			        " instanced nodes deep; it is not followed",
			    true);
		return nullptr;
	}
	return &found->second;
}

// Walks the nodes of a visual scene, depth first, each node's items in document order.
void walk(scene_walk& w, const visual_scene_record& scene)
{
	std::vector<frame> stack;
	for (std::uint32_t root : scene.nodes)
	{
		stack.clear();
		stack.push_back({root, world_of(w, matrix4{}, root), 0, false, {}});
		while (!stack.empty() && !stopped(w))
		{
			if (++w.visits > max_visits)
			{
				if (w.writing)
					say(*w.r,
					    "its visual scene places more than " + std::to_string(max_visits) +
					        " nodes and instances (nodes that place others more than once, over and over); "
					        "those past them are not written",
					    true);
				return;
			}
			frame& f = stack.back();
			const node_record& n = w.model->nodes[f.node];
			if (f.next == n.items.size())
			{
				stack.pop_back();
				continue;
			}
			node_item item = n.items[f.next++];
			if (item.is_node)
			{
				matrix4 world = world_of(w, f.world, item.index);
				std::string prefix = f.prefix;
				stack.push_back({item.index, world, 0, false, std::move(prefix)});
				continue;
			}
			const instance_record& inst = w.model->instances[item.index];
			if (inst.kind != instance_kind::node)
			{
				place_instance(w, f, inst);
				continue;
			}
			if (const std::uint32_t* target = instanced_node(w, stack, inst))
			{
				matrix4 world = world_of(w, f.world, *target);
				std::string label = !n.name.empty() ? n.name : n.id;
				std::string prefix = f.prefix + (label.empty() ? std::string() : line_name(label) + "_");
				stack.push_back({*target, world, 0, true, std::move(prefix)});
			}
		}
	}
}

} // namespace

bool has_scene(const document_model& model)
{
	return !model.visual_scenes.empty();
}

void write_scene(conversion_run& r)
{
	const document_model& m = *r.model;
	scene_walk w;
	w.r = &r;
	w.model = &m;
	for (std::size_t i = 0; i < m.nodes.size(); ++i)
		if (!m.nodes[i].id.empty())
			w.nodes.emplace(m.nodes[i].id, std::uint32_t(i));
	for (const geometry_record& g : m.geometries)
		if (!g.id.empty())
			w.geometries.emplace(g.id, &g);
	for (const controller_record& c : m.controllers)
		if (!c.id.empty())
			w.controllers.emplace(c.id, &c);
	// a node's parent comes before it: the units that apply are found in one sweep
	w.node_units.resize(m.nodes.size());
	for (std::size_t i = 0; i < m.nodes.size(); ++i)
	{
		const node_record& n = m.nodes[i];
		w.node_units[i] = n.unit > 0         ? n.unit
		                  : n.parent >= 0    ? w.node_units[std::size_t(n.parent)]
		                  : n.scope_unit > 0 ? n.scope_unit
		                                     : m.unit;
	}
	if (!r.options.keep_axes)
		w.axis = up_axis_matrix(m.up_axis);

	const visual_scene_record* scene = &m.visual_scenes.front();
	if (!m.scene_url.empty())
	{
		bool other_file;
		std::string_view id = referenced_id(m.scene_url, other_file);
		auto found = std::find_if(m.visual_scenes.begin(), m.visual_scenes.end(),
		                          [&](const visual_scene_record& v) { return !other_file && v.id == id; });
		if (found != m.visual_scenes.end())
			scene = &*found;
		else
			say(r,
			    "its <scene> names the visual scene " + quoted(m.scene_url) +
			        ", which the document does not hold; its first visual scene is written",
			    false);
	}

	w.placed.assign(m.geometries.size(), false);
	if (r.options.materials)
	{
		walk(w, *scene);
		// a material's name, else its id; the ids of materials that share a name, so that
		// each newmtl stands for one material
		std::vector<std::string> names;
		for (const material_record* material : w.used)
			names.push_back(line_name(!material->name.empty() ? material->name : material->id));
		for (std::size_t i = 0; i < w.used.size(); ++i)
		{
			bool shared = std::count(names.begin(), names.end(), names[i]) > 1;
			r.material_names.emplace(w.used[i], shared ? line_name(w.used[i]->id) : names[i]);
		}
		if (!w.used.empty())
		{
			if (r.options.mtllib)
			{
				write_text(r.out, "mtllib ", 7);
				write_text(r.out, r.options.mtllib, std::strlen(r.options.mtllib));
				write_line_break(r.out);
			}
			if (r.options.mtl_text)
				*r.options.mtl_text = material_file_text(m, w.used, r.material_names);
		}
	}
	w.writing = true;
	w.visits = 0;
	walk(w, *scene);
	if (stopped(w))
		return;
	// a morph's targets are shapes it blends, never placed themselves: not named as unplaced
	for (const controller_record& c : m.controllers)
	{
		std::string_view targets = c.morph_targets;
		while (!targets.empty())
		{
			std::size_t start = targets.find_first_not_of(" \t\r\n");
			if (start == std::string_view::npos)
				break;
			std::size_t end = std::min(targets.find_first_of(" \t\r\n", start), targets.size());
			if (auto g = w.geometries.find(targets.substr(start, end - start)); g != w.geometries.end())
				w.placed[std::size_t(g->second->number - 1)] = true;
			targets.remove_prefix(end);
		}
	}
	for (const geometry_record& g : m.geometries)
		if (g.has_mesh && !w.placed[std::size_t(g.number - 1)])
			std::fprintf(r.errors,
			             "mirvek_obj: %s: %s is placed by no node of the visual scene; it is not written\n",
			             r.name, geometry_label(g).c_str());
}

std::string bound_material_name(conversion_run& r, const primitive_record& prim)
{
	const instance_record& inst = *r.place->instance;
	std::string_view target;
	if (auto found = r.place->bound.find(prim.material); found != r.place->bound.end())
	{
		if (const material_record* material = found->second)
		{
			return material_name(r.material_names, *material);
		}
		for (const material_binding& b : inst.bindings)
			if (b.symbol == prim.material)
			{
				target = b.target;
				break;
			}
	}
	// said once for each symbol, not at each of perhaps thousands of instances
	if (r.unbound_symbols.insert(prim.material).second)
	{
		say(r,
		    "its " + primitive_label(prim) + ": " +
		        (target.empty() ? std::string("its instance binds no material to the symbol")
		                        : "its symbol is bound to " + quoted(target) +
		                              ", which is no <material> of the document") +
		        "; usemtl names the symbol (said once for the symbol)",
		    false);
	}
	return line_name(prim.material);
}

} // namespace xml_conversion_detail
} // namespace mirvek

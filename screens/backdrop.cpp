/*
 * Animates and draws a hexagon grid backdrop in which random cells light up and their glow spreads
 * outward in rings before fading. Each frame draw_hex_backdrop builds the grid from the area and
 * the UI scale, then advance_hex_backdrop ages and drops old sparks, may add one, and sums every
 * spark's ring contributions into a map keyed by column and row. Every cell, plus a border one
 * cell wide beyond the grid, is then outlined faintly, and cells with enough glow are filled. The
 * sparks, random engine and spawn timer live in the HexBackdrop passed in, so they carry over
 * between frames.
 */
#include "screens/backdrop.h"

#include <algorithm>
#include <cmath>

#include "screens/look.h"

namespace {

// Seeding from the system's random source gives each run a different pattern; this runs during
// static initialisation, before start-up.
HexBackdrop seeded_backdrop() {
    HexBackdrop backdrop;
    std::random_device source;
    backdrop.rng.seed(static_cast<std::mt19937::result_type>(source()));
    return backdrop;
}

// A frame's time step is capped at this, so one long stall advances the sparks by at most a tenth
// of a second.
constexpr float time_step_max = 0.1f;
constexpr float spark_lifetime = 2.06f;
// Each ring lights this many seconds after the ring inside it, so the glow travels outward.
constexpr float ring_delay = 0.07f;
constexpr float fade_in = 0.05f;
constexpr int ring_count = 3;

// A cell count from an extent; a degenerate pitch or area gives no cells rather than an
// undefined conversion and an endless drawing loop.
int grid_count(float extent, float pitch) {
    // A zero pitch or a non-finite size makes the quotient infinite or NaN, and the 65536 bound
    // keeps the conversion to int within range.
    const float n = extent / pitch;
    if (!std::isfinite(n) || n > 65536.0f || n < -65536.0f) return 0;
    return static_cast<int>(n);
}

float clamp_time_step(float dt) {
    if (!(dt > 0.0f)) return 0.0f;  // also catches NaN, which would freeze the animation
    return dt > time_step_max ? time_step_max : dt;
}

void age_cells(HexBackdrop& backdrop, float dt) {
    // Ages are advanced before the removal, so a spark is dropped on the first frame its age
    // passes spark_lifetime.
    for (HexCell& cell : backdrop.cells) cell.age += dt;
    backdrop.cells.erase(std::remove_if(backdrop.cells.begin(), backdrop.cells.end(),
                                        [](const HexCell& c) { return c.age > spark_lifetime; }),
                         backdrop.cells.end());
}

void maybe_spawn(HexBackdrop& backdrop, float dt, int cols, int rows) {
    backdrop.spawn_timer -= dt;
    // A spark is added only once the timer has run down to zero or below, and only when there is
    // at least one column and row to pick from.
    if (backdrop.spawn_timer > 0.0f || cols + 2 <= 0 || rows + 2 <= 0) return;
    const float u1 = hex_uniform(backdrop.rng);
    const float u2 = hex_uniform(backdrop.rng);
    const float u3 = hex_uniform(backdrop.rng);
    const float u4 = hex_uniform(backdrop.rng);
    HexCell cell;
    // The index comes from cols + 2 slots counted from 0, which reach into the extra column drawn
    // past the right edge.
    cell.col = static_cast<int32_t>(u1 * static_cast<float>(cols + 2));
    cell.row = static_cast<int32_t>(u2 * static_cast<float>(rows + 2));
    cell.age = 0.0f;
    cell.strength = 0.75f + 0.25f * u3;
    backdrop.cells.push_back(cell);
    // Strength lies between 0.75 and 1, and the next spark follows after 0.55 to 1.6 seconds.
    backdrop.spawn_timer = 0.55f + 1.05f * u4;
}

// w is a ring's own age: alpha ramps linearly to 1 over fade_in, then decays exponentially,
// reaching e^-3, about 0.05, 0.9 s after the ramp ends.
float ring_alpha(float w) {
    if (w <= 0.0f) return 0.0f;
    if (w < fade_in) return w / fade_in;
    return expf(((w - fade_in) / -0.9f) * 3.0f);
}

// The 7 by 7 square of offsets is cut to cells within hex distance 3, which is 37 cells. Ring d
// contributes alpha times strength times 0.45^d: at full alpha and strength 1, ring 2 adds 0.2025.
// Each cell's sum is capped at 1.
void add_glow(HexGlow& glow, const HexCell& cell) {
    for (int dc = -ring_count; dc <= ring_count; ++dc) {
        for (int dr = -ring_count; dr <= ring_count; ++dr) {
            const int c = cell.col + dc;
            const int r = cell.row + dr;
            const int d = hex_distance(cell.col, cell.row, c, r);
            if (d > ring_count) continue;
            const float a = ring_alpha(cell.age - ring_delay * static_cast<float>(d));
            if (a <= 0.0f) continue;
            const float contribution = a * (cell.strength * powf(0.45f, static_cast<float>(d)));
            // Indexing the map inserts a zero entry for a cell not yet lit.
            float& g = glow[{c, r}];
            g = std::min(1.0f, g + contribution);
        }
    }
}

struct HexShape {
    float cos_k[6];
    float sin_k[6];
};

// The six vertex directions are computed once; angles of -30, 30, ... 270 degrees, converted by
// pi/180, give a hexagon with a point at top and bottom.
const HexShape& hex_shape() {
    static const HexShape shape = [] {
        HexShape s{};
        for (int k = 0; k < 6; ++k) {
            const float theta = static_cast<float>(k * 60 - 30) * 0.017453292f;
            s.cos_k[k] = cosf(theta);
            s.sin_k[k] = sinf(theta);
        }
        return s;
    }();
    return shape;
}

void hex_vertices(ImVec2 centre, float radius, ImVec2 (&p)[6]) {
    const HexShape& shape = hex_shape();
    for (int k = 0; k < 6; ++k)
        p[k] = ImVec2(centre.x + shape.cos_k[k] * radius, centre.y + shape.sin_k[k] * radius);
}

void hex_outline(ImDrawList* list, ImVec2 centre, float radius, ImU32 colour, float thickness) {
    ImVec2 p[6];
    hex_vertices(centre, radius, p);
    // Five edges join consecutive vertices and the last line closes the ring from vertex 5 back to
    // 0.
    for (int k = 1; k < 6; ++k) list->AddLine(p[k - 1], p[k], colour, thickness);
    list->AddLine(p[5], p[0], colour, thickness);
}

void hex_fill(ImDrawList* list, ImVec2 centre, float radius, ImU32 colour) {
    ImVec2 p[6];
    hex_vertices(centre, radius, p);
    // The hexagon is filled as a fan of six triangles around the centre.
    for (int k = 1; k < 6; ++k) list->AddTriangleFilled(centre, p[k - 1], p[k], colour);
    list->AddTriangleFilled(centre, p[5], p[0], colour);
}

// An orange fill whose green and blue rise toward white as g grows (d saturates near g = 0.77), a
// dark inner fill that shrinks to 0.65 R at g = 1 and leaves an orange band, then a bright
// outline.
void draw_lit_hex(ImDrawList* list, ImVec2 centre, float radius, float scale, float g) {
    const float d = std::min(1.0f, 1.3f * g);
    hex_fill(list, centre, 0.9f * radius,
             ImGui::GetColorU32(ImVec4(1.00f, 0.58f + 0.34f * d, 0.18f + 0.54f * d, 0.55f * g)));
    hex_fill(list, centre, (0.9f - 0.25f * g) * radius,
             ImGui::GetColorU32(ImVec4(0.07f, 0.08f, 0.10f, 0.45f * g)));
    hex_outline(list, centre, 0.94f * radius,
                ImGui::GetColorU32(ImVec4(1.00f, 0.58f, 0.18f, std::min(1.0f, 1.4f * g))),
                2.2f * scale);
}

}  // namespace

HexBackdrop g::hex_backdrop = seeded_backdrop();

// A 32-bit engine output divided by 2^32.
float hex_uniform(std::mt19937& rng) {
    const uint32_t x = static_cast<uint32_t>(rng());
    return static_cast<float>(x) / 4294967296.0f;
}

// Converts offset coordinates, where odd rows sit half a pitch to the right as in hex_centre, to
// axial ones with q = col minus the floor of row / 2, then takes the cube distance. From (0,0) to
// (1,1): dq = 1, dr = 1, distance (1 + 1 + 2) / 2 = 2; to (0,1) it is 1.
int hex_distance(int c1, int r1, int c2, int r2) {
    const int q1 = c1 - (r1 >> 1);
    const int q2 = c2 - (r2 >> 1);
    const int dq = q2 - q1;
    const int dr = r2 - r1;
    return (std::abs(dq) + std::abs(dr) + std::abs(dq + dr)) / 2;
}

HexGrid hex_grid(ImVec2 size, float scale) {
    HexGrid grid;
    // For a point-topped hexagon of circumradius R, columns are sqrt(3) R apart and rows 1.5 R: at
    // scale 1, R = 34, pitch_x is about 58.9, so a 1280-wide area has 21 columns.
    grid.radius = 34.0f * scale;
    grid.pitch_x = 1.7320508f * grid.radius;
    grid.pitch_y = 1.5f * grid.radius;
    grid.cols = grid_count(size.x, grid.pitch_x);
    grid.rows = grid_count(size.y, grid.pitch_y);
    return grid;
}

ImVec2 hex_centre(const HexGrid& grid, ImVec2 origin, int col, int row) {
    const float shift = (row & 1) ? grid.pitch_x * 0.5f : 0.0f;
    return ImVec2(origin.x + static_cast<float>(col) * grid.pitch_x + shift,
                  origin.y + static_cast<float>(row) * grid.pitch_y);
}

HexGlow advance_hex_backdrop(HexBackdrop& backdrop, float delta_time, int cols, int rows) {
    // Aging comes before spawning, so a new spark starts at age 0 this frame; the glow map is
    // rebuilt from nothing each call.
    const float dt = clamp_time_step(delta_time);
    age_cells(backdrop, dt);
    maybe_spawn(backdrop, dt, cols, rows);
    HexGlow glow;
    for (const HexCell& cell : backdrop.cells) add_glow(glow, cell);
    return glow;
}

void draw_hex_backdrop(HexBackdrop& backdrop, ImDrawList* draw_list, ImVec2 origin, ImVec2 size) {
    const float scale = g::ui_scale;
    const HexGrid grid = hex_grid(size, scale);
    const HexGlow glow = advance_hex_backdrop(backdrop, ImGui::GetIO().DeltaTime, grid.cols,
                                              grid.rows);
    // Without a draw list the animation still advances, so timing stays the same.
    if (!draw_list) return;
    const ImU32 faint = ImGui::GetColorU32(ImVec4(0.40f, 0.48f, 0.58f, 0.10f));
    const float outline_radius = 0.94f * grid.radius;
    const float faint_thickness = 1.4f * scale;
    // Rows and columns run from -1 to one past the count, so partial hexagons cover every edge of
    // the area.
    for (int r = -1; r <= grid.rows + 1; ++r) {
        for (int c = -1; c <= grid.cols + 1; ++c) {
            const ImVec2 centre = hex_centre(grid, origin, c, r);
            hex_outline(draw_list, centre, outline_radius, faint, faint_thickness);
            const auto lit = glow.find({c, r});
            // Glow of 0.01 or less is not drawn; the negated comparison also skips NaN.
            if (lit == glow.end() || !(lit->second > 0.01f)) continue;
            draw_lit_hex(draw_list, centre, grid.radius, scale, lit->second);
        }
    }
}

/*
 * Drives Dear ImGui without a window or GPU so tests can run launcher screens frame by frame, feed
 * them mouse, key and text input, and inspect what was drawn. Headless owns the ImGui context and
 * the global launcher fonts for its lifetime. Every input helper queues events and then runs
 * frames through frame, which calls the caller's DrawFn between NewFrame and Render. item_rect
 * finds a widget by forcing navigation focus onto it, and text_runs rebuilds readable text from
 * vertex buffers by matching glyph quads against the font atlas. The inspection functions read
 * ImGui's current draw data, so they reflect only the most recent frame.
 */
#include "imgui_harness.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

#include "launcher/render.h"
#include "screens/look.h"

namespace ui {

Headless::Headless(float width, float height, float scale, const wchar_t* fonts_dir) {
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    // With no settings file, nothing is read or saved between runs, so window layout cannot leak
    // from one test into the next.
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    g::ui_scale = scale;
    g::fonts = LauncherFonts{};
    if (fonts_dir)
        load_fonts_from(fonts_dir, scale);
    else
        load_fonts(scale);
    ImGui::GetStyle().ScaleAllSizes(scale);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Building the atlas here is required before the first NewFrame, since ImGui refuses to start
    // a frame with an unbuilt font atlas.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    // The ID is only a tag carried by draw commands; nothing here samples the texture, so any
    // non-zero value serves.
    io.Fonts->SetTexID((ImTextureID)(intptr_t)1);  // a pointer before 1.91.4, an integer after
}

Headless::~Headless() {
    ImGui::DestroyContext(context);
    // g::fonts holds ImFont pointers owned by the destroyed context's atlas, so it is cleared
    // rather than left dangling.
    g::fonts = LauncherFonts{};
}

DrawFn screen(Screen which) {
    return [which] { draw_screen_in_style(which); };
}

DrawFn styled(const DrawFn& body) {
    return [body] {
        push_launcher_style();
        ImGui::PushFont(g::fonts.body);
        body();
        ImGui::PopFont();
        pop_launcher_style();
    };
}

void Headless::frame(const DrawFn& draw) {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    if (draw) draw();
    ImGui::Render();
}

void Headless::resize(float width, float height) { ImGui::GetIO().DisplaySize = ImVec2(width, height); }

// Press and release go in separate frames because ImGui sees a click only when the button is down
// in one frame and up in a later one. Pass the same DrawFn each time so widget IDs stay stable.
void Headless::click(ImVec2 at, const DrawFn& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(at.x, at.y);
    io.AddMouseButtonEvent(0, true);
    frame(draw);
    io.AddMouseButtonEvent(0, false);
    frame(draw);
}

void Headless::press_key(ImGuiKey key, const DrawFn& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(key, true);
    frame(draw);
    io.AddKeyEvent(key, false);
    frame(draw);
}

void Headless::type(const char* utf8, const DrawFn& draw) {
    ImGui::GetIO().AddInputCharactersUTF8(utf8);
    frame(draw);
}

Rect Headless::item_rect(const char* window_name, const char* label, const DrawFn& draw) {
    ImGuiWindow* window = ImGui::FindWindowByName(window_name);
    if (!window) return {};
    const ImGuiID id = window->GetID(label);
    // The navigation code stores the focused item's rectangle when that item is submitted. A
    // window that only now gets the focus may first move it to its default item, so retry.
    const ImRect sentinel(FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX);
    ImRect rel = sentinel;
    // At most three frames are run; the sentinel marks "not yet stored".
    for (int attempt = 0; attempt < 3 && rel.Min.x == FLT_MAX; ++attempt) {
        window->NavRectRel[0] = sentinel;
        ImGui::SetFocusID(id, window);
        frame(draw);
        // Checking NavId ensures the stored rectangle belongs to the requested item and not to a
        // default item the window focused instead.
        if (GImGui->NavId == id) rel = window->NavRectRel[0];
    }
    if (rel.Min.x == FLT_MAX) return {};
    const ImRect abs = ImGui::WindowRectRelToAbs(window, rel);
    return Rect{abs.Min, abs.Max};
}

namespace {

struct GlyphRef {
    ImFont* font;
    const ImFontGlyph* glyph;
};

using UvKey = std::pair<uint32_t, uint32_t>;

// Floats become map keys by bit pattern, so lookups need exact UV equality.
uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Keyed on each glyph's top-left UV. If two glyphs share a UV, emplace keeps the first one found.
std::map<UvKey, GlyphRef> glyph_index() {
    std::map<UvKey, GlyphRef> index;
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& glyph : font->Glyphs)
            if (glyph.Visible) index.emplace(UvKey(bits(glyph.U0), bits(glyph.V0)), GlyphRef{font, &glyph});
    return index;
}

// Encodes code points below 0x10000. For example, 0xE9 becomes C3 A9.
void append_utf8(std::string& out, unsigned c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The first vertex already matched through the index. The rest must follow ImGui's quad order:
// top-right (U1,V0), bottom-right (U1,V1), bottom-left (U0,V1).
bool is_glyph_quad(const ImDrawVert* v, const ImFontGlyph& g) {
    return v[1].uv.x == g.U1 && v[1].uv.y == g.V0 && v[2].uv.x == g.U1 && v[2].uv.y == g.V1 &&
           v[3].uv.x == g.U0 && v[3].uv.y == g.V1;
}

}  // namespace

std::vector<TextRun> text_runs() {
    std::vector<TextRun> runs;
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return runs;
    const std::map<UvKey, GlyphRef> index = glyph_index();
    for (const ImDrawList* list : data->CmdLists) {
        const ImDrawVert* vtx = list->VtxBuffer.Data;
        const int count = list->VtxBuffer.Size;
        bool open = false;  // whether runs.back() may still grow
        float pen_end = 0.0f;
        // Any vertex that does not start a glyph quad closes the current run and advances by one.
        for (int i = 0; i + 3 < count;) {
            const auto found = index.find(UvKey(bits(vtx[i].uv.x), bits(vtx[i].uv.y)));
            if (found == index.end() || !is_glyph_quad(vtx + i, *found->second.glyph)) {
                open = false;
                ++i;
                continue;
            }
            ImFont* font = found->second.font;
            const ImFontGlyph& g = *found->second.glyph;
            const float glyph_w = g.X1 - g.X0;
            // Drawn width over atlas width. For example, a glyph with X0=1 and X1=9 drawn 12 px
            // wide gives a scale of 1.5.
            const float scale = glyph_w > 0.0f ? (vtx[i + 1].pos.x - vtx[i].pos.x) / glyph_w : 1.0f;
            // This undoes the glyph's offset. A quad at x=101 with X0=1 and scale 1.5 puts the pen
            // at 99.5.
            const float pen_x = vtx[i].pos.x - g.X0 * scale;
            const float pen_y = vtx[i].pos.y - g.Y0 * scale;
            const float size = font->FontSize * scale;
            const float space = font->FindGlyph(' ')->AdvanceX * scale;
            bool joined = false;
            if (open) {
                TextRun& run = runs.back();
                const float gap = pen_x - pen_end;
                // A glyph joins the open run only if it matches the run's font, colour, baseline
                // (within half a pixel) and size, and its gap lies between a slight overlap and
                // 3.5 spaces.
                if (run.font == font && run.colour == vtx[i].col && std::fabs(run.pos.y - pen_y) < 0.5f &&
                    std::fabs(run.size - size) < 0.01f && gap > -0.5f && gap < 3.5f * space) {
                    // The gap is rounded to whole spaces. A gap of 7 with a space width of 3.5
                    // adds two spaces.
                    for (int s = static_cast<int>(std::lround(gap / space)); s > 0; --s) run.text += ' ';
                    joined = true;
                }
            }
            if (!joined) {
                runs.push_back(TextRun{std::string(), ImVec2(pen_x, pen_y), 0.0f, size, vtx[i].col, font});
                open = true;
            }
            TextRun& run = runs.back();
            append_utf8(run.text, g.Codepoint);
            pen_end = pen_x + g.AdvanceX * scale;
            run.width = pen_end - run.pos.x;
            i += 4;
        }
    }
    return runs;
}

const TextRun* find_run(const std::vector<TextRun>& runs, const std::string& text) {
    for (const TextRun& run : runs)
        if (run.text == text) return &run;
    return nullptr;
}

int count_runs(const std::vector<TextRun>& runs, const std::string& text) {
    int n = 0;
    for (const TextRun& run : runs) n += run.text == text;
    return n;
}

int vertex_count() {
    const ImDrawData* data = ImGui::GetDrawData();
    return data ? data->TotalVtxCount : 0;
}

int draw_call_count() {
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return 0;
    int n = 0;
    for (const ImDrawList* list : data->CmdLists)
        for (const ImDrawCmd& cmd : list->CmdBuffer) n += cmd.UserCallback == nullptr && cmd.ElemCount > 0;
    return n;
}

}  // namespace ui

/*
 * Loads the launcher's fonts and sets up its colours and style. Each candidate font file is read
 * whole and checked as a TrueType or OpenType container before it is added to the ImGui atlas at
 * five sizes. The first candidate whose five additions all succeed is kept; if none manages it,
 * the built-in font fills all five roles. The banner uses its own file when that file reads and
 * passes the check, and otherwise uses the candidate. push_launcher_style and pop_launcher_style
 * must be called in pairs, because the pop counts match the pushes.
 */
#include "screens/look.h"

#include <windows.h>

#include <imgui.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/folders.h"

// Filled by load_fonts; every member stays null until then.
LauncherFonts g::fonts;
float g::ui_scale = 1.0f;

// RGBA components in the 0 to 1 range.
const ImVec4 col_text(0.93f, 0.94f, 0.96f, 1.00f);
const ImVec4 col_muted(0.62f, 0.66f, 0.72f, 1.00f);
const ImVec4 col_accent(1.00f, 0.58f, 0.18f, 1.00f);
const ImVec4 col_outline(0.86f, 0.08f, 0.08f, 1.00f);
const ImVec4 col_error(1.00f, 0.42f, 0.38f, 1.00f);
const ImVec4 col_warning(1.00f, 0.76f, 0.30f, 1.00f);

// Tried in this order; the first one that reads, passes the check and yields all five fonts wins.
const wchar_t* const font_candidates[4] = {L"segoeuib.ttf", L"arialbd.ttf", L"tahomabd.ttf",
                                           L"tahoma.ttf"};

static const wchar_t* const banner_font_file = L"timesbd.ttf";

#if IMGUI_VERSION_NUM < 19140
// Picks the name the installed library gives the navigation cursor's colour slot, which differs on
// either side of version number 19140.
static const ImGuiCol nav_cursor_colour = ImGuiCol_NavHighlight;
#else
static const ImGuiCol nav_cursor_colour = ImGuiCol_NavCursor;
#endif

static bool is_usable_path(const std::wstring& path) {
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so a missing path
    // counts as unusable as well.
    return !(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

// An empty result stands for every failure: the file does not open, its size is zero or 64 MiB or
// more, or the read is short.
static std::vector<unsigned char> read_whole_file(const std::wstring& path) {
    std::vector<unsigned char> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size{};
    // Font files are small; anything near the atlas's int size limit is not a font.
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (64 << 20)) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
            got != bytes.size())
            bytes.clear();
    }
    CloseHandle(file);
    return bytes;
}

static uint32_t read_be32(const unsigned char* p) {
    // Big-endian, the byte order of the sfnt format.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The atlas's TrueType reader trusts its input: a garbage file makes the whole atlas build fail
// (or reads past the buffer). So check the sfnt header and that every table it will look up
// lies inside the file before the bytes are handed over.
static bool looks_like_truetype(const std::vector<unsigned char>& data) {
    // The sfnt header takes 12 bytes: a 4-byte tag, a 2-byte table count and 6 bytes of search
    // fields.
    if (data.size() < 12) return false;
    const unsigned char* p = data.data();
    const uint32_t tag = read_be32(p);
    if (tag != 0x00010000u && tag != 0x74727565u /* 'true' */ && tag != 0x4F54544Fu /* 'OTTO' */)
        return false;
    const uint32_t tables = (uint32_t(p[4]) << 8) | p[5];
    // Each directory entry is 16 bytes (tag, checksum, offset, length). Example: 10 tables need at
    // least 12 + 160 = 172 bytes.
    if (tables == 0 || 12 + size_t(tables) * 16 > data.size()) return false;
    bool cmap = false, head = false, hhea = false, hmtx = false, glyf = false, loca = false,
         cff = false;
    for (uint32_t i = 0; i < tables; ++i) {
        const unsigned char* entry = p + 12 + size_t(i) * 16;
        // Widened to 64 bits so that offset + length cannot wrap: 0xFFFFFFF0 + 0x20 would wrap to
        // 0x10 in 32 bits and pass the bounds check.
        const uint64_t offset = read_be32(entry + 8);
        const uint64_t length = read_be32(entry + 12);
        if (offset + length > data.size()) return false;
        const std::string name(reinterpret_cast<const char*>(entry), 4);
        if (name == "head") {
            // head carries a fixed magic number at byte 12: a cheap sign the table is real.
            if (length < 54 || read_be32(p + offset + 12) != 0x5F0F3CF5u) return false;
            head = true;
        }
        cmap |= name == "cmap";
        hhea |= name == "hhea";
        hmtx |= name == "hmtx";
        glyf |= name == "glyf";
        loca |= name == "loca";
        cff |= name == "CFF ";
    }
    // TrueType outlines need both glyf and loca, while CFF outlines need only the CFF table.
    return cmap && head && hhea && hmtx && ((glyf && loca) || cff);
}

// A font file read and checked once, then added at several sizes.
struct FontFile {
    // Used only to name the atlas entries.
    std::wstring path;
    // Empty when the file could not be read or failed the check.
    std::vector<unsigned char> data;
};

static bool read_font_file(const std::wstring& path, FontFile& out) {
    // The path is set even on failure; callers test whether data is empty.
    out.path = path;
    out.data.clear();
    if (!is_usable_path(path)) return false;
    out.data = read_whole_file(path);
    if (!looks_like_truetype(out.data)) out.data.clear();
    return !out.data.empty();
}

static ImFont* add_font(const FontFile& file, float pixels) {
    // A null return makes the caller's all-five test fail, which moves it on to the next
    // candidate.
    if (file.data.empty()) return nullptr;
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the atlas copies the bytes and owns its copy
    // With no backslash, find_last_of returns npos, npos + 1 wraps to 0, and the whole path
    // becomes the name.
    const std::string name = to_utf8(file.path.substr(file.path.find_last_of(L'\\') + 1));
    // Example: arialbd.ttf at 20 px is named "arialbd.ttf, 20px".
    snprintf(config.Name, sizeof config.Name, "%s, %.0fpx", name.c_str(), pixels);
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(
        const_cast<unsigned char*>(file.data.data()), static_cast<int>(file.data.size()), pixels,
        &config);
}

void load_fonts(float scale) {
    wchar_t windows_dir[260] = {};
    // The call returns 0 on failure, or a size of 260 or more when the buffer is too small; both
    // leave dir empty, and path_join then gives a bare relative Fonts.
    const UINT n = GetWindowsDirectoryW(windows_dir, 260);
    const std::wstring dir = (n > 0 && n < 260) ? std::wstring(windows_dir, n) : std::wstring();
    load_fonts_from(path_join(dir, L"Fonts").c_str(), scale);
}

void load_fonts_from(const wchar_t* fonts_dir, float scale) {
    // A null folder is treated as an empty one.
    const std::wstring folder = fonts_dir ? fonts_dir : L"";
    FontFile banner_file;
    // Read once here and reused for every candidate.
    const bool banner_ok = read_font_file(path_join(folder, banner_font_file), banner_file);
    for (const wchar_t* candidate : font_candidates) {
        FontFile file;
        if (!read_font_file(path_join(folder, candidate), file)) continue;
        // At scale 1 the sizes are body 20, small 15, subtitle 40, button 26 and banner 104 px; at
        // scale 1.5 the body is 30.
        g::fonts.body = add_font(file, 20.0f * scale);
        g::fonts.small = add_font(file, 15.0f * scale);
        g::fonts.subtitle = add_font(file, 40.0f * scale);
        g::fonts.button = add_font(file, 26.0f * scale);
        g::fonts.banner = add_font(banner_ok ? banner_file : file, 104.0f * scale);
        const LauncherFonts& f = g::fonts;
        // When any addition fails, the next candidate overwrites g::fonts; whatever this candidate
        // already added stays in the atlas.
        if (f.body && f.small && f.subtitle && f.button && f.banner) return;
    }
    ImFontConfig config;
    config.SizePixels = 13.0f * scale;
    ImFont* builtin = ImGui::GetIO().Fonts->AddFontDefault(&config);
    // Every role gets the same font, so the order of the members does not matter.
    g::fonts = LauncherFonts{builtin, builtin, builtin, builtin, builtin};
}

void push_launcher_style() {
    // Pushes nine colours and three style variables.
    const float s = g::ui_scale;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.07f, 0.08f, 0.10f, 1.00f));
    ImGui::PushStyleColor(ImGuiCol_Text, col_text);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.22f, 0.24f, 0.27f, 1.00f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.34f, 0.37f, 0.41f, 1.00f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.48f, 0.52f, 0.57f, 1.00f));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.45f, 0.48f, 0.52f, 1.00f));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.22f, 0.24f, 0.27f, 1.00f));
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, col_accent);
    ImGui::PushStyleColor(nav_cursor_colour, col_outline);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3.0f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f * s, 9.0f * s));
}

void pop_launcher_style() {
    // These counts must match the pushes in push_launcher_style: three variables and nine colours.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(9);
}

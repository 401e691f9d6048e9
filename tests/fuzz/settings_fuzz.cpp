// load_settings on random and damaged settings.ini files.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz.h"
#include "launcher/folders.h"
#include "launcher/settings.h"
#include "test_support.h"

namespace {

// Only a value of exactly "1", after one trailing carriage return is dropped, turns fullscreen on.
// So "1\r" counts and "1\r\r" does not, because only one CR is removed.
const char* const fullscreen_values[] = {"1", "01", "1 ", "true", " 1", "1\r", "", "0", "1\r\r"};
// These values probe parsing and clamping: "999" reads as 50, "-80" as -50, "7x" as 7 and "x" as
// 0. expected_settings reads them with the same _wtoi, so even out-of-range numbers must agree
// with the loader.
const char* const picture_values[] = {"999", "-80", "+7", " 7", "7x", "x", "2147483648",
                                      "-99999999999", "1e3", "-50", "50", "\t-3"};
const char* const broken_utf8[] = {"\xc0\x80", "\xff", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82",
                                   "\xef\xbb\xbf", "\xc3"};

// Each byte is an even coin flip between a key-like alphabet and any byte value. sizeof alphabet -
// 1 leaves out the array's terminating NUL.
std::string random_bytes(fuzz::Rng& r, size_t n) {
    const char alphabet[] = "=\n\r isopicturesavesfullscreen01-+\\:\xc3\xa9";
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += r.chance(50) ? alphabet[r.below(sizeof alphabet - 1)] : r.byte();
    return s;
}

// A well-formed file from format_settings, with non-ASCII paths and a saves value that contains "
// = ". That value checks that only the first "=" splits key from value. picture stays inside the
// -50..50 clamp, so an undamaged file loads exactly as written.
std::string valid_file(fuzz::Rng& r) {
    LauncherSettings s;
    s.iso = L"C:\\Discs\\M\u00edas " + std::to_wstring(r.below(1000)) + L".iso";
    s.picture = static_cast<int>(r.below(101)) - 50;
    if (r.chance(50)) s.saves = L"D:\\Saves = \u0412\u0430\u0440";
    s.fullscreen = r.chance(50);
    return format_settings(s);
}

void insert_at_random(fuzz::Rng& r, std::string& text, const std::string& piece) {
    text.insert(r.below(text.size() + 1), piece);
}

// Applies one of nine damages: fixed leading bytes, runs of carriage returns, truncation, a very
// long saves line, a listed invalid byte sequence, appended fullscreen or picture lines, one
// overwritten byte, or random bytes.
void mutate(fuzz::Rng& r, std::string& text) {
    switch (r.below(9)) {
    case 0: text.insert(0, "\xef\xbb\xbf"); break;
    case 1: insert_at_random(r, text, std::string(1 + r.below(50), '\r')); break;
    case 2: text.resize(r.below(text.size() + 1)); break;
    case 3: insert_at_random(r, text, "saves=" + random_bytes(r, 70000 + r.below(60000)) + "\n"); break;
    case 4: insert_at_random(r, text, broken_utf8[r.below(std::size(broken_utf8))]); break;
    case 5:
        text += std::string("fullscreen=") + fullscreen_values[r.below(std::size(fullscreen_values))];
        // Sometimes the appended fullscreen line has no line feed, so the last line of the file
        // must still count.
        if (r.chance(70)) text += "\n";
        break;
    case 6: text += std::string("picture=") + picture_values[r.below(std::size(picture_values))] + "\n"; break;
    case 7:
        if (!text.empty()) text[r.below(text.size())] = r.byte();
        break;
    default: insert_at_random(r, text, random_bytes(r, r.below(40))); break;
    }
}

// A quarter of the cases are pure random bytes. The rest are a valid file with one to four
// damages.
std::string random_file(fuzz::Rng& r) {
    if (r.chance(25)) return random_bytes(r, r.below(400));
    std::string text = valid_file(r);
    for (size_t n = 1 + r.below(4); n > 0; --n) mutate(r, text);
    return text;
}

// What the four fields must read, worked out from the file's bytes by the reading rules: the
// whole file decoded from UTF-8 by Windows, split at LF, one trailing CR dropped, the key before
// the first "=", the last line of a key wins; picture is _wtoi of its value clamped to -50..50,
// fullscreen is true only for the value 1.
LauncherSettings expected_settings(const std::string& text) {
    std::wstring wide;
    // An empty text is skipped because MultiByteToWideChar fails on zero input length. With flags
    // 0, invalid sequences are replaced rather than failing the whole conversion.
    if (!text.empty()) {
        const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0);
        wide.resize(n);
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    }
    std::wstring iso, picture, saves, fullscreen;
    for (size_t at = 0; at < wide.size();) {
        const size_t lf = wide.find(L'\n', at);
        std::wstring line = wide.substr(at, lf == std::wstring::npos ? std::wstring::npos : lf - at);
        at = lf == std::wstring::npos ? wide.size() : lf + 1;
        // Only one carriage return is removed, so a line ending in "\r\r" keeps one CR in its
        // value.
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        const size_t eq = line.find(L'=');
        if (eq == std::wstring::npos) continue;
        const std::wstring key = line.substr(0, eq), value = line.substr(eq + 1);
        // Keys must match exactly, so " iso" or "ISO" are ignored. A later line with the same key
        // overwrites the earlier value.
        if (key == L"iso") iso = value;
        if (key == L"picture") picture = value;
        if (key == L"saves") saves = value;
        if (key == L"fullscreen") fullscreen = value;
    }
    LauncherSettings s;
    s.iso = iso;
    // A missing picture key leaves an empty string, which _wtoi reads as 0.
    s.picture = std::clamp(_wtoi(picture.c_str()), -50, 50);
    s.saves = saves;
    s.fullscreen = fullscreen == L"1";
    return s;
}

// fullscreen once more straight from the bytes, without any decoding.
bool expected_fullscreen(const std::string& text) {
    // Checks fullscreen a second time without decoding, so a value that only becomes "1" after
    // decoding is caught.
    std::string value;
    return fuzz::last_value(text, "fullscreen", value) && value == "1";
}

bool same(const LauncherSettings& a, const LauncherSettings& b) {
    return a.iso == b.iso && a.picture == b.picture && a.saves == b.saves &&
           a.fullscreen == b.fullscreen;
}

std::string describe(const LauncherSettings& s) {
    return "iso " + fuzz::show(to_utf8(s.iso)) + ", picture " + std::to_string(s.picture) + ", saves " +
           fuzz::show(to_utf8(s.saves)) + ", fullscreen " + (s.fullscreen ? "1" : "0");
}

// Empty when loading `text` gives the expected fields and a save loads back the same settings.
std::string check(const std::string& text) {
    // g::settings is reset before each load so nothing stale can make a load look right. The save
    // and reload must then reproduce the first load exactly.
    ts::write_file(g::folders.settings_path, text);
    g::settings = LauncherSettings{};
    load_settings();
    const LauncherSettings loaded = g::settings;
    const LauncherSettings expected = expected_settings(text);
    if (!same(loaded, expected))
        return "loaded " + describe(loaded) + ", expected " + describe(expected);
    if (loaded.fullscreen != expected_fullscreen(text)) return "fullscreen from a value other than 1";
    save_settings();
    g::settings = LauncherSettings{};
    load_settings();
    if (!same(g::settings, loaded))
        return "saved and loaded again, it reads " + fuzz::show(ts::read_file(g::folders.settings_path));
    return {};
}

TEST(SettingsFuzz, DamagedFilesLoadWithinTheRulesAndSaveRoundTrips) {
    const std::wstring dir = ts::make_temp_dir(L"fuzz-settings");
    g::folders = Folders{};
    g::folders.data_dir = dir;
    derive_folder_paths(g::folders);
    for (int i = 0; i < fuzz::settings_files; ++i) {
        const uint64_t seed = fuzz::case_seed("settings", i);
        fuzz::Rng r(seed);
        const std::string text = random_file(r);
        // On the first failing case, fuzz::shrink gets a predicate that stays true while the text
        // still fails. check runs again on the result to report its message.
        if (check(text).empty()) continue;
        const std::string smallest =
            fuzz::shrink(text, [](const std::string& t) { return !check(t).empty(); });
        ADD_FAILURE() << "case " << i << ", seed " << seed << ": " << check(smallest)
                      << "\nsmallest failing settings.ini: " << fuzz::show(smallest);
        break;
    }
    g::settings = LauncherSettings{};
    ts::remove_tree(dir);
}

}  // namespace

// The disc image check against sparse images: only the few bytes written take disc space.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "launcher/files.h"
#include "launcher/seams.h"
#include "pipeline/disc_image.h"
#include "test_support.h"
#include "pipeline/seams.h"

namespace {

// The check looks for these 20 bytes.
const std::string magic = "MICROSOFT*XBOX*MEDIA";
const char* const accepted = "";
// The answers expected for an image the check accepts and for one it rejects as not an Xbox image.
const char* const not_xbox = "That is not an Xbox disc image.";

// One block of bytes and the byte offset in the image where it is written.
struct Write {
    uint64_t offset;
    std::string bytes;
};

// Writes each block at its offset into a sparse file, so the gaps take no disc space. NTFS
// fills a gap with zeros on disc unless the file is marked sparse first; where marking is not
// supported the file is still right, only larger.
bool make_image(const std::wstring& path, const std::vector<Write>& writes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    // The result is ignored: where the file cannot be marked sparse, the writes below still run.
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    bool ok = true;
    for (const Write& w : writes) {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(w.offset);
        DWORD written = 0;
        // Seeking past the end and writing extends the file, and the gap reads as zeros. After the
        // first failure the && chain skips every later write. A short write counts as a failure.
        ok = ok && SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
             WriteFile(file, w.bytes.data(), static_cast<DWORD>(w.bytes.size()), &written,
                       nullptr) &&
             written == w.bytes.size();
    }
    // The handle is closed before returning, because the check must open the file itself.
    CloseHandle(file);
    return ok;
}

class DiscImageTest : public testing::Test {
protected:
    void SetUp() override { dir = ts::make_temp_dir(L"disc"); }
    void TearDown() override { ts::remove_tree(dir); }
    std::wstring dir;
};

TEST_F(DiscImageTest, LooksForTheMagicOnlyAtTheFourOffsets) {
    // The first 19 bytes of the magic and then a 'B' in place of its last byte.
    const std::string off_by_one = magic.substr(0, 19) + "B";
    const struct {
        const char* name;
        const wchar_t* file;
        std::vector<Write> writes;
        const char* expected;
    } cases[] = {
        {"game partition alone", L"game.iso", {{0x10000, magic}}, accepted},
        {"other extension, other bytes around", L"disc.bin",
         {{0, std::string(4096, 'x')}, {0x10000, magic}, {0x10014, "tail"}}, accepted},
        {"first full layout", L"a.iso", {{0x18310000, magic}}, accepted},
        {"second full layout", L"b.iso", {{0x0FDA0000, magic}}, accepted},
        {"third full layout, after three misses", L"c.iso", {{0x02090000, magic}}, accepted},
        {"magic past every offset", L"d.iso", {{0x18310000 + 20, magic}}, not_xbox},
        {"19 bytes at the end of the file", L"e.iso", {{0x10000, magic.substr(0, 19)}}, not_xbox},
        {"19 bytes then a wrong one", L"f.iso", {{0x10000, off_by_one}}, not_xbox},
        {"magic one byte late", L"g.iso", {{0x10001, magic}}, not_xbox},
        {"magic one byte early", L"h.iso", {{0xFFFF, magic}}, not_xbox},
        {"magic one byte late at a full layout", L"i.iso", {{0x02090001, magic}}, not_xbox},
        {"short file", L"j.iso", {{0, magic}}, not_xbox},
        {"empty file", L"k.iso", {}, not_xbox},
    };
    // The offsets probed are 0x10000, 0x18310000, 0x0FDA0000 and 0x02090000. Take "magic one byte
    // early": the magic starts at 0xFFFF, so offset 0x10000 holds 'I' rather than 'M' and the
    // image is rejected. With "19 bytes at the end", the file ends at 0x10013, so the 20 bytes at
    // 0x10000 cannot all be read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = dir + L"\\" + c.file;
        ASSERT_TRUE(make_image(path, c.writes));
        EXPECT_EQ(check_disc_image(path), c.expected);
    }
}

TEST_F(DiscImageTest, PathsThatNameNoReadableFile) {
    const std::wstring locked = dir + L"\\locked.iso";
    ASSERT_TRUE(make_image(locked, {{0x10000, magic}}));
    // Share mode 0 makes the check's own open fail with a sharing violation while this handle is
    // held.
    HANDLE exclusive = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    const struct {
        const char* name;
        std::wstring path;
        const char* expected;
    } cases[] = {
        {"empty path", L"", "Choose a file."},
        {"folder", dir, "That file does not exist."},
        {"missing file", dir + L"\\missing.iso", "That file does not exist."},
        {"missing folder on the way", dir + L"\\none\\game.iso", "That file does not exist."},
        {"held open exclusively", locked, "That file cannot be read."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check_disc_image(c.path), c.expected);
    }
    CloseHandle(exclusive);
    // Once the handle is closed, the same file is accepted, so the earlier rejection came from the
    // lock alone.
    EXPECT_EQ(check_disc_image(locked), accepted);
}

TEST_F(DiscImageTest, LeavesTheFileClosedAndGivesTheSameAnswerTwice) {
    // The name has a non-ASCII letter, so the check has to carry the wide path through to the file
    // system unchanged.
    const std::wstring path = dir + L"\\M\u00edas disc.iso";
    ASSERT_TRUE(make_image(path, {{0x02090000, magic}}));
    EXPECT_EQ(check_disc_image(path), accepted);
    EXPECT_EQ(check_disc_image(path), accepted);
    // No handle of the check survives: an exclusive open and a delete succeed at once.
    HANDLE exclusive = CreateFileW(path.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    // Asking for DELETE with share mode 0 fails if any other handle to the file is still open,
    // including one the check left behind.
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
    if (exclusive != INVALID_HANDLE_VALUE) CloseHandle(exclusive);
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    EXPECT_EQ(check_disc_image(path), "That file does not exist.");
}

// The thread's error mode at each moment the check touches the player's path.
std::vector<DWORD> modes_seen;

DWORD WINAPI attributes_recording_mode(LPCWSTR path) {
    // Records the mode and then answers with the real attributes, so the check still sees the real
    // file system.
    modes_seen.push_back(GetThreadErrorMode());
    return GetFileAttributesW(path);
}

// Called by the check on each successful open; only the thread's mode at that moment matters here.
void open_recording_mode(FILE*, const std::wstring&) { modes_seen.push_back(GetThreadErrorMode()); }

// A drive letter that names nothing here, as an unplugged stick's letter would.
std::wstring unused_drive_path() {
    // Bit 0 is A. Letters are tried from Z down to D. If only C and D exist, the mask is 0b1100
    // and "Z:\game.iso" comes back. If every letter from D to Z is taken, the result is empty, and
    // the test stops at the ASSERT below.
    const DWORD drives = GetLogicalDrives();
    for (int letter = 'Z'; letter >= 'D'; --letter)
        if (!(drives & (1u << (letter - 'A'))))
            return std::wstring(1, static_cast<wchar_t>(letter)) + L":\\game.iso";
    return {};
}

// Windows asks the player about a drive without a medium in a box of its own unless the thread
// has turned such boxes off; the check must run that way and give the caller's mode back.
TEST_F(DiscImageTest, RunsWithoutSystemErrorBoxesAndRestoresTheCallersMode) {
    const std::wstring image = dir + L"\\game.iso";
    ASSERT_TRUE(make_image(image, {{0x10000, magic}}));
    const std::wstring locked = dir + L"\\locked.iso";
    ASSERT_TRUE(make_image(locked, {{0x10000, magic}}));
    const HANDLE exclusive = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    const std::wstring no_drive = unused_drive_path();
    ASSERT_FALSE(no_drive.empty());

    const struct {
        const char* name;
        std::wstring path;
        const char* expected;
        // An image is touched twice, once by the attribute query and once by the open. The other
        // paths are touched only by the attribute query, since their open either fails or is never
        // tried.
        size_t touches;  // attribute queries and successful opens
    } paths[] = {
        {"an image", image, accepted, 2},
        {"a folder", dir, "That file does not exist.", 1},
        {"a drive letter with nothing behind it", no_drive, "That file does not exist.", 1},
        {"a file held by another program", locked, "That file cannot be read.", 1},
    };
    // The caller modes are none, a flag outside quiet, a flag already in quiet, and a mix of the
    // two.
    const DWORD caller_modes[] = {0, SEM_NOGPFAULTERRORBOX, SEM_FAILCRITICALERRORS,
                                  SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX};
    const DWORD quiet = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;

    const DWORD original = GetThreadErrorMode();
    // The attribute seam is saved and put back afterwards; the observer is reset to nullptr
    // instead.
    const auto saved_attributes = seam::disc_image_attributes;
    seam::disc_image_attributes = attributes_recording_mode;
    seam::own_file_observer = open_recording_mode;
    for (const DWORD caller : caller_modes) {
        for (const auto& p : paths) {
            SCOPED_TRACE(std::string(p.name) + ", caller's mode " + std::to_string(caller));
            ASSERT_TRUE(SetThreadErrorMode(caller, nullptr));
            modes_seen.clear();
            EXPECT_EQ(check_disc_image(p.path), p.expected);
            EXPECT_EQ(GetThreadErrorMode(), caller) << "the caller's mode was not restored";
            EXPECT_EQ(modes_seen.size(), p.touches);
            // Each touch must see the caller's flags plus the quiet ones. For the caller mode
            // SEM_NOGPFAULTERRORBOX, that means all three flags.
            for (const DWORD seen : modes_seen) EXPECT_EQ(seen, caller | quiet);
        }
    }
    // The seams and the thread's error mode are put back so later tests run against the real
    // functions.
    seam::own_file_observer = nullptr;
    seam::disc_image_attributes = saved_attributes;
    SetThreadErrorMode(original, nullptr);
    CloseHandle(exclusive);
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <thread>

#include "launcher/folders.h"
#include "launcher/log.h"
#include "launcher/seams.h"
#include "launcher/single_instance.h"
#include "test_support.h"

namespace {

TEST(InstanceMutexName, OneNamePerFolder) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    };
    const Case cases[] = {
        {L"C:\\Users\\Ana\\AppData\\Local\\VarnisRecomp", L"c:\\users\\ana\\appdata\\local\\varnisrecomp", true},
        {L"E:\\data", L"E:\\data\\", true},
        {L"E:\\data", L"E:\\DATA\\\\", true},
        {L"E:\\data", L"E:/data/", true},
        {L"C:\\Spiele\\M\u00edas \u03a9", L"C:\\SPIELE\\M\u00cdAS \u03c9\\", true},
        {L"E:\\data", L"E:\\data2", false},
        {L"E:\\data", L"D:\\data", false},
        {L"E:\\data\\a", L"E:\\data", false},
        {L"C:\\Spiele\\M\u00edas", L"C:\\Spiele\\Mias", false},
    };
    for (const Case& c : cases) {
        const std::wstring a = instance_mutex_name(c.a), b = instance_mutex_name(c.b);
        EXPECT_EQ(a == b, c.same) << to_utf8(c.a) << " / " << to_utf8(c.b);
        // The session's namespace, and a short name whatever the path's length.
        for (const std::wstring& name : {a, b}) {
            ASSERT_EQ(name.size(), 29u) << to_utf8(name);
            EXPECT_EQ(name.substr(0, 13), L"Local\\Varnis-");
            for (const wchar_t digit : name.substr(13)) EXPECT_TRUE(iswxdigit(digit)) << to_utf8(name);
        }
    }
}

std::wstring upper_case(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(towupper(c));
    return text;
}

// What another process sees of the mutex: whether it could take it now (on a thread of its own,
// which ends holding nothing).
DWORD try_from_elsewhere(const std::wstring& name) {
    DWORD result = WAIT_FAILED;
    std::thread other([&] {
        HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
        if (!mutex) return;
        result = WaitForSingleObject(mutex, 0);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    other.join();
    return result;
}

struct DataFolderLock : testing::Test {
    std::wstring dir;
    void SetUp() override {
        dir = ts::make_temp_dir(L"instance");
        g::folders.data_dir = dir;
        g::folders.logs_dir = dir;
    }
    void TearDown() override {
        release_data_folder();
        if (g::launcher_log_file) fclose(g::launcher_log_file);
        g::launcher_log_file = nullptr;
        ts::remove_tree(dir);
    }
};

TEST_F(DataFolderLock, HeldUntilReleasedThenFreeForTheNextCopy) {
    ASSERT_TRUE(claim_data_folder());
    // Another spelling of the same folder names the same mutex.
    const std::wstring other_spelling = instance_mutex_name(upper_case(dir) + L"\\");
    EXPECT_EQ(try_from_elsewhere(other_spelling), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(data_folder_owner(dir), GetCurrentProcessId());

    // A handle kept open elsewhere keeps the mutex alive across the release, as a second launch
    // that is just looking at it would: the release must hand it over, not only close it.
    HANDLE watcher = OpenMutexW(SYNCHRONIZE, FALSE, other_spelling.c_str());
    ASSERT_NE(watcher, nullptr);
    release_data_folder();
    EXPECT_EQ(try_from_elsewhere(other_spelling), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(data_folder_owner(dir), 0u);
    CloseHandle(watcher);
    release_data_folder();  // twice is harmless
}

TEST_F(DataFolderLock, AKilledHoldersMutexIsTaken) {
    const std::wstring name = instance_mutex_name(dir);
    HANDLE kept = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(kept, nullptr);
    // A thread that ends while it owns the mutex leaves it abandoned, as a killed launcher does.
    std::thread holder([&] { WaitForSingleObject(kept, 0); });
    holder.join();
    EXPECT_TRUE(claim_data_folder());
    EXPECT_EQ(try_from_elsewhere(name), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(kept);
}

TEST_F(DataFolderLock, HeldElsewhereRefusesAndLogsOnce) {
    const std::wstring name = instance_mutex_name(dir);
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        WaitForSingleObject(mutex, 0);
        SetEvent(taken);
        WaitForSingleObject(done, 10000);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    WaitForSingleObject(taken, 10000);
    open_launcher_log();
    const DWORD saved_wait = seam::window_wait_ms;
    seam::window_wait_ms = 200;  // no holder window will come: the holder here is a bare thread
    EXPECT_FALSE(claim_data_folder());
    seam::window_wait_ms = saved_wait;
    SetEvent(done);
    holder.join();
    CloseHandle(taken);
    CloseHandle(done);

    const std::string log = ts::read_file(dir + L"\\launcher.log");
    EXPECT_NE(log.find("another launcher (process 0) uses this data folder; no window of it was found\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // Refused, it holds nothing: once the holder is gone the folder is free.
    EXPECT_EQ(try_from_elsewhere(name), static_cast<DWORD>(WAIT_FAILED));  // the mutex is gone
    EXPECT_TRUE(claim_data_folder());
}

}  // namespace

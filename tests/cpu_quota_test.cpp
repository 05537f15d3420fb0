// Control groups' CPU quotas, read from hierarchies laid out in a temporary
// directory as Linux mounts them: cgroup v2's cpu.max, v1's quota and period,
// groups above the process's, a group whose own directory is not mounted,
// and files that say nothing usable.
#include "cpu_quota.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#ifdef __linux__
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

#ifdef __linux__

// A throwaway directory tree standing in for the process's group list and the mounted hierarchies.
// The list is the file self_cgroup and the mounts lie under fs, so the paths given to write need
// the fs/ prefix to be found as quota files.
struct Hierarchies {
    fs::path root;
    Hierarchies()
    {
        // The process id keeps test processes running at the same time out of each other's trees.
        // Within one process the path is the same for each instance, so two must not be alive at
        // once.
        root = fs::temp_directory_path() / ("tilesweep_cgroup_" + std::to_string(::getpid()));
        // A run that died before its destructor may have left files under a reused process id, and
        // a stale quota there would change the results.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~Hierarchies() { fs::remove_all(root); }
    // Writes text to relative, making the directories on the way.
    void write(const std::string &relative, const std::string &text) const
    {
        fs::path file = root / relative;
        fs::create_directories(file.parent_path());
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before cpuQuotaCores opens it.
        std::ofstream(file) << text;
    }
    // Call this after the quota files are written, as it reads the tree at once. With none
    // written, fs itself does not exist, which the "no files at all" row relies on.
    int32_t cores(const std::string &groupList) const
    {
        write("self_cgroup", groupList);
        return cpuQuotaCores((root / "self_cgroup").c_str(), (root / "fs").c_str());
    }
};

TEST(CpuQuota, TheTightestQuotaOnTheProcessGroupsInWholeCores)
{
    // The paths in files are relative to the root of the tree, and cores is the expected result,
    // where 0 means no quota.
    struct Row {
        const char *what;
        std::string groupList;
        std::vector<std::pair<std::string, std::string>> files;
        int32_t cores;
    };
    const std::string v2 = "0::/user.slice/job\n";
    // Each line is id:controllers:path. The cpu controller shares its line with cpuacct, and the
    // v1 rows mount it under that same joined name, fs/cpu,cpuacct.
    const std::string v1 = "4:memory:/job\n3:cpu,cpuacct:/job\n1:name=systemd:/job\n0::/\n";
    // Expected values are quota over period, rounded up, then the smallest among the group and
    // those above it. So 250000/100000 is 2.5 and gives 3, while a group at 800000/100000 = 8
    // under a parent at 300000/100000 = 3 also gives 3. A group with max or -1 sets no limit
    // itself, but its parents still count: in "v1, cpu alone" the parent's 50000/100000 gives 1.
    const Row rows[] = {
        {"v2, half a core", v2, {{"fs/user.slice/job/cpu.max", "50000 100000\n"}}, 1},
        {"v2, exactly two", v2, {{"fs/user.slice/job/cpu.max", "200000 100000\n"}}, 2},
        {"v2, 2.5 rounded up", v2, {{"fs/user.slice/job/cpu.max", "250000 100000\n"}}, 3},
        {"v2, no quota", v2, {{"fs/user.slice/job/cpu.max", "max 100000\n"}}, 0},
        {"v2, a parent's tighter quota",
         v2,
         {{"fs/user.slice/job/cpu.max", "800000 100000\n"}, {"fs/user.slice/cpu.max", "300000 100000\n"}},
         3},
        {"v2, the process's tighter than its parent's",
         v2,
         {{"fs/user.slice/job/cpu.max", "100000 100000\n"}, {"fs/user.slice/cpu.max", "max 100000\n"},
          {"fs/cpu.max", "400000 100000\n"}},
         1},
        {"v2, the group seen as the root (a container)", "0::/\n", {{"fs/cpu.max", "150000 100000\n"}}, 2},
        {"v2, the group's directory not mounted: the root's quota",
         v2,
         {{"fs/cpu.max", "400000 50000\n"}},
         8},
        {"v1 beside a v2 list line", v1,
         {{"fs/cpu,cpuacct/job/cpu.cfs_quota_us", "150000\n"}, {"fs/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1, no quota", v1,
         {{"fs/cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n"}, {"fs/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
         0},
        {"v1, cpu alone", "2:cpu:/a/b\n",
         {{"fs/cpu/a/b/cpu.cfs_quota_us", "-1\n"}, {"fs/cpu/a/b/cpu.cfs_period_us", "100000\n"},
          {"fs/cpu/a/cpu.cfs_quota_us", "50000\n"}, {"fs/cpu/a/cpu.cfs_period_us", "100000\n"}},
         1},
        {"v1 and v2 both limiting: the tighter", "3:cpu,cpuacct:/job\n0::/job\n",
         {{"fs/cpu,cpuacct/job/cpu.cfs_quota_us", "600000\n"}, {"fs/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"},
          {"fs/job/cpu.max", "400000 100000\n"}},
         4},
        {"cpuacct and cpuset are not cpu", "3:cpuacct,cpuset:/job\n",
         {{"fs/cpuacct,cpuset/job/cpu.cfs_quota_us", "100000\n"},
          {"fs/cpuacct,cpuset/job/cpu.cfs_period_us", "100000\n"}},
         0},
        {"no files at all", v2, {}, 0},
        {"v2, garbage", v2, {{"fs/user.slice/job/cpu.max", "fifty 100000\n"}}, 0},
        {"v2, no period", v2, {{"fs/user.slice/job/cpu.max", "50000\n"}}, 0},
        {"v2, a zero period", v2, {{"fs/user.slice/job/cpu.max", "50000 0\n"}}, 0},
        {"v2, an empty file", v2, {{"fs/user.slice/job/cpu.max", ""}}, 0},
        {"v1, quota without period", "3:cpu:/job\n", {{"fs/cpu/job/cpu.cfs_quota_us", "50000\n"}}, 0},
        {"an empty list", "", {{"fs/cpu.max", "100000 100000\n"}}, 0},
        {"a list line without its fields", "garbage\n0:\n", {{"fs/cpu.max", "100000 100000\n"}}, 0},
        {"no newline at the end", "0::/job", {{"fs/job/cpu.max", "700000 100000"}}, 7},
    };
    for (const Row &row : rows) {
        // A fresh tree for each row, since a quota file left from an earlier one could be the
        // tighter and decide the result.
        Hierarchies h;
        for (const auto &file : row.files)
            h.write(file.first, file.second);
        EXPECT_EQ(h.cores(row.groupList), row.cores) << row.what;
    }
}

TEST(CpuQuota, NoListNoQuota)
{
    // A list that can't be opened must give 0, the same answer as no quota, rather than an error.
    EXPECT_EQ(cpuQuotaCores("/nonexistent/tilesweep/cgroup", "/nonexistent/tilesweep"), 0);
}

// What this machine says, which the thread count takes as its bound.
TEST(CpuQuota, ThisMachineGivesAWholeNumberOrNone)
{
    // The real quota depends on the host or container running the test, so only its sign can be
    // checked.
    EXPECT_GE(cpuQuotaCores("/proc/self/cgroup", "/sys/fs/cgroup"), 0);
}

#else

TEST(CpuQuota, NoneWithoutControlGroups)
{
    // Without Linux's control groups the answer is exactly 0, so this can be stricter than the
    // check of the real machine above.
    EXPECT_EQ(cpuQuotaCores("/proc/self/cgroup", "/sys/fs/cgroup"), 0);
}

#endif

}  // namespace

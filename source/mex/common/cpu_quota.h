/* The CPU quota a Linux control group sets on the process, which the affinity
 * mask does not show: a container may see every core of the machine yet be
 * given the time of two.
 *
 * Knows nothing of the host; no global state. */
#ifndef TILESWEEP_CPU_QUOTA_H
#define TILESWEEP_CPU_QUOTA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The whole cores the tightest CPU quota on the process's groups allows,
 * rounded up (quota / period, at least 1): cgroup v2's cpu.max and v1's
 * cpu.cfs_quota_us over cpu.cfs_period_us, in the process's group and every
 * group above it. 0 when no quota is set or none can be read, and on systems
 * without control groups. groupList is the process's list of groups
 * ("/proc/self/cgroup"), hierarchies the directory where they are mounted
 * ("/sys/fs/cgroup"). Reads a few small files without allocating. */
int32_t cpuQuotaCores(const char *groupList, const char *hierarchies);

#ifdef __cplusplus
}
#endif

#endif

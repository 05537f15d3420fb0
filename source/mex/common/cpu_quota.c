/* Control groups' CPU quotas, read with open and read: no stdio buffers, no
 * allocation, a few microseconds for each file. */
#include "cpu_quota.h"

#ifndef __linux__

int32_t cpuQuotaCores(const char *groupList, const char *hierarchies)
{
    (void)groupList;
    (void)hierarchies;
    return 0;
}

#else

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

enum { pathBytes = 1024, listBytes = 8192, valueBytes = 64 };

/* The file's first bytes as a string; 0 when it cannot be read. */
static int readSmallFile(const char *path, char *text, int bytes)
{
    int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    int length = 0;
    for (;;) {
        ssize_t got = read(file, text + length, (size_t)(bytes - 1 - length));
        if (got <= 0)
            break;
        length += (int)got;
        if (length == bytes - 1)
            break;
    }
    close(file);
    text[length] = '\0';
    return length > 0;
}

/* A whole number at *text, moving past it; -1 when there is none (a
 * "max" or a "-1" among them) or it is out of range. */
static int64_t readWholeNumber(const char **text)
{
    const char *at = *text;
    int64_t count = 0;
    if (*at < '0' || *at > '9')
        return -1;
    for (; *at >= '0' && *at <= '9'; ++at) {
        count = count * 10 + (*at - '0');
        if (count > ((int64_t)1 << 50))
            return -1;
    }
    *text = at;
    return count;
}

static int32_t wholeCores(int64_t quota, int64_t period)
{
    if (quota <= 0 || period <= 0)
        return 0;
    int64_t cores = (quota + period - 1) / period;
    return cores > INT32_MAX ? INT32_MAX : (int32_t)cores;
}

/* The file name in group into text; 0 when it cannot be read. */
static int readGroupFile(const char *group, const char *name, char text[valueBytes])
{
    char path[pathBytes];
    if (strlen(group) + 1 + strlen(name) + 1 > sizeof path)
        return 0;
    strcpy(path, group);
    strcat(path, "/");
    strcat(path, name);
    return readSmallFile(path, text, valueBytes);
}

/* cgroup v2: "quota period", or "max period" for none. */
static int32_t versionTwoCores(const char *group)
{
    char text[valueBytes];
    if (!readGroupFile(group, "cpu.max", text))
        return 0;
    const char *at = text;
    int64_t quota = readWholeNumber(&at);
    if (quota < 0 || *at != ' ')
        return 0;
    ++at;
    return wholeCores(quota, readWholeNumber(&at));
}

/* cgroup v1: the quota (-1 for none) and the period in files of their own. */
static int32_t versionOneCores(const char *group)
{
    char text[valueBytes];
    if (!readGroupFile(group, "cpu.cfs_quota_us", text))
        return 0;
    const char *at = text;
    int64_t quota = readWholeNumber(&at);
    if (quota <= 0)
        return 0;
    if (!readGroupFile(group, "cpu.cfs_period_us", text))
        return 0;
    at = text;
    return wholeCores(quota, readWholeNumber(&at));
}

static int32_t tighter(int32_t a, int32_t b)
{
    if (a == 0)
        return b;
    return b != 0 && b < a ? b : a;
}

/* The tightest quota on directory and every directory above it up to the
 * hierarchy's root, which lies rootLength bytes in. A group whose own
 * directory is not mounted (a container that sees its group as the root)
 * has no files there, and its root's are read. */
static int32_t tightestUpFrom(char *directory, size_t rootLength, int32_t (*coresOf)(const char *))
{
    int32_t cores = 0;
    for (;;) {
        cores = tighter(cores, coresOf(directory));
        char *slash = strrchr(directory + rootLength, '/');
        if (slash == NULL)
            return cores;
        *slash = '\0';
    }
}

/* Whether controllers, a comma-separated list, names cpu. */
static int namesCpu(const char *controllers, size_t length)
{
    for (size_t start = 0; start < length;) {
        size_t end = start;
        while (end < length && controllers[end] != ',')
            ++end;
        if (end - start == 3 && memcmp(controllers + start, "cpu", 3) == 0)
            return 1;
        start = end + 1;
    }
    return 0;
}

int32_t cpuQuotaCores(const char *groupList, const char *hierarchies)
{
    char list[listBytes], directory[pathBytes];
    if (!readSmallFile(groupList, list, sizeof list))
        return 0;
    size_t rootLength = strlen(hierarchies);
    int32_t cores = 0;
    /* Lines "id:controllers:path"; v2's is "0::path". */
    for (char *line = list; *line != '\0';) {
        char *end = strchr(line, '\n');
        if (end != NULL)
            *end = '\0';
        char *controllers = strchr(line, ':');
        char *group = controllers ? strchr(controllers + 1, ':') : NULL;
        if (group != NULL) {
            ++controllers;
            size_t controllersLength = (size_t)(group - controllers);
            ++group;
            if (*group == '/' && strcmp(group, "/") == 0)
                ++group; /* the root itself */
            int versionTwo = controllersLength == 0 && strncmp(line, "0:", 2) == 0;
            int versionOne = namesCpu(controllers, controllersLength);
            size_t mountLength = versionOne ? 1 + controllersLength : 0;
            if ((versionOne || versionTwo) && rootLength + mountLength + strlen(group) < sizeof directory) {
                memcpy(directory, hierarchies, rootLength);
                if (versionOne) {
                    directory[rootLength] = '/';
                    memcpy(directory + rootLength + 1, controllers, controllersLength);
                }
                strcpy(directory + rootLength + mountLength, group);
                cores = tighter(cores, tightestUpFrom(directory, rootLength + mountLength,
                                                      versionTwo ? versionTwoCores : versionOneCores));
            }
        }
        if (end == NULL)
            break;
        line = end + 1;
    }
    return cores;
}

#endif

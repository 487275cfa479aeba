// Preloaded into lexidrift-cli by the fault tests (LD_PRELOAD): makes the
// failures and races that a real disk or a real user only show now and then
// happen on the call the test names.
//
//   LEXIDRIFT_FAULT_FSYNC=N:E    the Nth fsync fails with errno E (N=0: every one)
//   LEXIDRIFT_FAULT_RENAME=N:E   the Nth rename, renameat or renameat2 fails with errno E
//                                (several: N:E,N:E)
//   LEXIDRIFT_FAULT_SPACE=B      writes into temporary outputs (".incomplete-" in
//                                the name) fail with ENOSPC after B bytes in all
//   LEXIDRIFT_FAULT_STOP=F:N     right after the Nth call of F (mkostemps or rename)
//                                the process stops itself (SIGSTOP), inside the
//                                window the test wants a signal in; the test
//                                sees it stopped, sends its signals, continues it
//
// Every call is counted once per process, whichever thread makes it.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

// Whether this call (counted in `counter`) is one that `variable` names
// ("N:E" or several, "N:E,N:E"); its errno in `error`.
static int Hit(const char* variable, long* counter, int* error) {
    const char* text = getenv(variable);
    if (!text) return 0;
    const long call = __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
    while (*text) {
        char* end = NULL;
        const long n = strtol(text, &end, 10);
        const long e = (end && *end == ':') ? strtol(end + 1, &end, 10) : 0;
        if (n == 0 || call == n) {
            *error = (int)e;
            return 1;
        }
        if (!end || *end != ',') break;
        text = end + 1;
    }
    return 0;
}

static void StopIfAsked(const char* function, long* counter) {
    const char* text = getenv("LEXIDRIFT_FAULT_STOP");
    if (!text) return;
    const size_t length = strlen(function);
    if (strncmp(text, function, length) != 0 || text[length] != ':') return;
    const long n = strtol(text + length + 1, NULL, 10);
    if (__atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST) == n) {
        const int saved = errno;
        kill(getpid(), SIGSTOP);
        errno = saved;
    }
}

static long FsyncCalls, RenameCalls, RenameStops, MkostempsStops, SpaceUsed;

int fsync(int fd) {
    int error = 0;
    if (Hit("LEXIDRIFT_FAULT_FSYNC", &FsyncCalls, &error)) {
        errno = error;
        return -1;
    }
    static int (*real)(int);
    if (!real) *(void**)(&real) = dlsym(RTLD_NEXT, "fsync");
    return real(fd);
}

static int RenameFault(void) {
    int error = 0;
    if (Hit("LEXIDRIFT_FAULT_RENAME", &RenameCalls, &error)) {
        errno = error;
        return 1;
    }
    return 0;
}

int rename(const char* from, const char* to) {
    if (RenameFault()) return -1;
    static int (*real)(const char*, const char*);
    if (!real) *(void**)(&real) = dlsym(RTLD_NEXT, "rename");
    const int result = real(from, to);
    StopIfAsked("rename", &RenameStops);
    return result;
}

int renameat(int fromFd, const char* from, int toFd, const char* to) {
    if (RenameFault()) return -1;
    static int (*real)(int, const char*, int, const char*);
    if (!real) *(void**)(&real) = dlsym(RTLD_NEXT, "renameat");
    const int result = real(fromFd, from, toFd, to);
    StopIfAsked("rename", &RenameStops);
    return result;
}

int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned int flags) {
    if (RenameFault()) return -1;
    static int (*real)(int, const char*, int, const char*, unsigned int);
    if (!real) *(void**)(&real) = dlsym(RTLD_NEXT, "renameat2");
    const int result = real(fromFd, from, toFd, to, flags);
    StopIfAsked("rename", &RenameStops);
    return result;
}

int mkostemps(char* pattern, int suffixLength, int flags) {
    static int (*real)(char*, int, int);
    if (!real) *(void**)(&real) = dlsym(RTLD_NEXT, "mkostemps");
    const int fd = real(pattern, suffixLength, flags);
    StopIfAsked("mkostemps", &MkostempsStops);
    return fd;
}

// Whether `fd` is a temporary output, by its name.
static int IsTemporary(int fd) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    return strstr(path, "/.incomplete-") != NULL;
}

ssize_t write(int fd, const void* data, size_t size) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real) *(void**)(&real) = dlsym(RTLD_NEXT, "write");
    const char* text = getenv("LEXIDRIFT_FAULT_SPACE");
    if (text && fd > 2 && IsTemporary(fd)) {
        const long limit = strtol(text, NULL, 10);
        const long used = __atomic_load_n(&SpaceUsed, __ATOMIC_SEQ_CST);
        if (used >= limit) {
            errno = ENOSPC;
            return -1;
        }
        if ((long)size > limit - used) size = (size_t)(limit - used);  // a short write, as a filling disk gives
        const ssize_t written = real(fd, data, size);
        if (written > 0) __atomic_add_fetch(&SpaceUsed, (long)written, __ATOMIC_SEQ_CST);
        return written;
    }
    return real(fd, data, size);
}

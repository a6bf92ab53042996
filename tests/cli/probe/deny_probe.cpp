// Preloaded into quenbar-cli by the tests: refuses to open, with "Permission
// denied", every path that contains DENY_PROBE_NAME. Tests run as root, whom
// permission bits do not stop.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

namespace {

bool denied(const char *path)
{
    const char *name = getenv("DENY_PROBE_NAME");
    return name && *name && path && strstr(path, name);
}

template <typename F>
F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

mode_t mode_of(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

} // namespace

// The real call, unless the path is refused; `flags` decides whether a mode follows.
#define PROBE_BODY(name, ...)                                   \
    va_list args;                                               \
    va_start(args, flags);                                      \
    const mode_t mode = mode_of(flags, args);                   \
    va_end(args);                                               \
    if (denied(path)) {                                         \
        errno = EACCES;                                         \
        return -1;                                              \
    }                                                           \
    return real<int (*)(__VA_ARGS__, ...)>(#name)

extern "C" int open(const char *path, int flags, ...) { PROBE_BODY(open, const char *, int)(path, flags, mode); }
extern "C" int open64(const char *path, int flags, ...) { PROBE_BODY(open64, const char *, int)(path, flags, mode); }
extern "C" int openat(int dir, const char *path, int flags, ...)
{
    PROBE_BODY(openat, int, const char *, int)(dir, path, flags, mode);
}
extern "C" int openat64(int dir, const char *path, int flags, ...)
{
    PROBE_BODY(openat64, int, const char *, int)(dir, path, flags, mode);
}

// Preloaded into quenbar-cli by the tests: notes every flush and rename, in
// order, in the file named by SYNC_PROBE_LOG.

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens, appends to and closes the log on every note, so nothing stays open between calls. With no
// SYNC_PROBE_LOG, or a log that cannot be opened, the note is dropped and the wrapped call still
// goes ahead.
void note(const char *what)
{
    const char *log = getenv("SYNC_PROBE_LOG");
    if (!log)
        return;
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!write(fd, what, strlen(what));
    (void)!write(fd, "\n", 1);
    close(fd);
}

// A descriptor that fstat cannot inspect is noted as a file flush.
void note_sync(int fd)
{
    struct stat st;
    note(fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? "flush folder" : "flush file");
}

// RTLD_NEXT finds the next definition after this preloaded library, so each wrapper forwards its
// arguments and return value unchanged.
template <typename F>
F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int fsync(int fd)
{
    note_sync(fd);
    return real<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd)
{
    note_sync(fd);
    return real<int (*)(int)>("fdatasync")(fd);
}

int rename(const char *from, const char *to)
{
    // The note comes before the real call, so a rename that fails is still logged.
    note("rename");
    return real<int (*)(const char *, const char *)>("rename")(from, to);
}

int renameat(int from_dir, const char *from, int to_dir, const char *to)
{
    note("rename");
    return real<int (*)(int, const char *, int, const char *)>("renameat")(from_dir, from, to_dir, to);
}

} // extern "C"

#pragma once
// A file layer for tests that fails what a test chooses: SQLite's Unix layer wrapped so that a
// read, write, sync or lock of a file, or the delete of one, can be refused with an errno (as a
// full quota, a failing disk or a network share refuses it) or end the process at that step (as a
// kill would). It passes everything through until a hook is set.

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <cstring>
#include <functional>
#include <string>
#include <sqlite3.h>
#include <sys/types.h>

#include "platform/store/internal.h"
#include <unistd.h>

namespace fx {

class FaultyVfs {
public:
    enum class Op { Read, Write, Sync, Lock, Delete };
    // Called before each operation with the file's path (a temporary file's is empty): 0 lets it
    // happen, an errno refuses it. A hook may also end the process itself.
    using Hook = std::function<int(Op, const char* path)>;

    // From now on every connection opened in the process goes through it (idempotent). It lies
    // under the program's own file layer, over SQLite's Unix layer: what it refuses reaches the
    // program as a failure of the system would.
    static void install()
    {
        static bool done = [] {
            s_real = sqlite3_vfs_find("unix");
            s_vfs = *s_real;
            s_vfs.zName = "faulty";
            s_vfs.szOsFile = int(sizeof(File)) + s_real->szOsFile;
            s_vfs.pNext = nullptr;
            s_vfs.xOpen = &xOpen;
            s_vfs.xDelete = &xDelete;
            s_vfs.xGetLastError = &xGetLastError;
            s_methods.iVersion = 1;
            s_methods.xClose = [](sqlite3_file* f) {
                const int rc = real(f)->pMethods->xClose(real(f));
                f->pMethods = nullptr;
                return rc;
            };
            s_methods.xRead = [](sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
                return refused(Op::Read, f) ? SQLITE_IOERR_READ : real(f)->pMethods->xRead(real(f), p, n, at);
            };
            s_methods.xWrite = [](sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
                return refused(Op::Write, f) ? SQLITE_IOERR_WRITE : real(f)->pMethods->xWrite(real(f), p, n, at);
            };
            s_methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return real(f)->pMethods->xTruncate(real(f), n); };
            s_methods.xSync = [](sqlite3_file* f, int flags) {
                return refused(Op::Sync, f) ? SQLITE_IOERR_FSYNC : real(f)->pMethods->xSync(real(f), flags);
            };
            s_methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return real(f)->pMethods->xFileSize(real(f), n); };
            s_methods.xLock = [](sqlite3_file* f, int level) {
                return refused(Op::Lock, f) ? SQLITE_IOERR_LOCK : real(f)->pMethods->xLock(real(f), level);
            };
            s_methods.xUnlock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); };
            s_methods.xCheckReservedLock = [](sqlite3_file* f, int* out) {
                return real(f)->pMethods->xCheckReservedLock(real(f), out);
            };
            s_methods.xFileControl = [](sqlite3_file* f, int op, void* arg) {
                return real(f)->pMethods->xFileControl(real(f), op, arg);
            };
            s_methods.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
            s_methods.xDeviceCharacteristics = [](sqlite3_file* f) {
                return real(f)->pMethods->xDeviceCharacteristics(real(f));
            };
            const bool registered = sqlite3_vfs_register(&s_vfs, 0) == SQLITE_OK;
            odv::store::placeFileLayerOver(&s_vfs);
            return registered;
        }();
        (void)done;
    }

    static void setHook(Hook h)
    {
        s_hook = std::move(h);
        s_errno = 0;
    }

    // A hook for the whole of a test's scope.
    struct Scope {
        explicit Scope(Hook h) { setHook(std::move(h)); }
        ~Scope() { setHook(nullptr); }
    };

private:
    struct File {
        sqlite3_file base;
        const char* path;
    };
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<File*>(f) + 1); }

    static bool refused(Op op, sqlite3_file* f)
    {
        if (!s_hook) return false;
        const char* path = reinterpret_cast<File*>(f)->path;
        const int e = s_hook(op, path ? path : "");
        if (e == 0) return false;
        s_errno = e;
        errno = e;
        return true;
    }

    static int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
    {
        auto* file = reinterpret_cast<File*>(f);
        file->path = name;
        f->pMethods = nullptr;
        const int rc = s_real->xOpen(s_real, name, real(f), flags, outFlags);
        if (real(f)->pMethods) f->pMethods = &s_methods;
        return rc;
    }

    static int xDelete(sqlite3_vfs*, const char* path, int syncDir)
    {
        if (s_hook) {
            if (const int e = s_hook(Op::Delete, path)) {
                s_errno = e;
                errno = e;
                return SQLITE_IOERR_DELETE;
            }
        }
        return s_real->xDelete(s_real, path, syncDir);
    }

    // What the refused operation's errno was: SQLite asks for it after the failure.
    static int xGetLastError(sqlite3_vfs*, int n, char* out)
    {
        if (s_errno) return s_errno;
        return s_real->xGetLastError ? s_real->xGetLastError(s_real, n, out) : errno;
    }

    static inline sqlite3_vfs* s_real = nullptr;
    static inline sqlite3_vfs s_vfs{};
    static inline sqlite3_io_methods s_methods{};
    static inline Hook s_hook;
    static inline thread_local int s_errno = 0;
};

// A fault below SQLite's own file layer: a system call that SQLite's Unix layer makes (pread64 to
// read a file, fcntl to lock one) fails with `error` for the next `count` calls on files whose path
// ends with `suffix`, as a disk or a network share fails them, after letting the first `skip` of
// those calls through. What SQLite makes of the failure is
// SQLite's, as in the field. Everything else goes through; the scope puts the real call back.
class SystemFault {
public:
    enum class Call { Read, Lock };
    SystemFault(Call call, const char* suffix, int error, int count = 1, int skip = 0)
        : m_name(call == Call::Read ? "pread64" : "fcntl")
    {
        s_suffix = suffix;
        s_error = error;
        s_left = count;
        s_skip = skip;
        m_unix = sqlite3_vfs_find("unix");
        sqlite3_syscall_ptr& real = call == Call::Read ? s_realRead : s_realLock;
        real = m_unix->xGetSystemCall(m_unix, m_name);
        m_unix->xSetSystemCall(m_unix, m_name,
                               call == Call::Read ? reinterpret_cast<sqlite3_syscall_ptr>(&failingRead)
                                                  : reinterpret_cast<sqlite3_syscall_ptr>(&failingLock));
    }
    ~SystemFault()
    {
        m_unix->xSetSystemCall(m_unix, m_name, std::string(m_name) == "pread64" ? s_realRead : s_realLock);
        s_left = 0;
    }
    static int left() { return s_left; }

private:
    static bool hit(int fd)
    {
        if (s_left <= 0) return false;
        char link[64];
        char target[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t len = ::readlink(link, target, sizeof target - 1);
        const std::string path(target, len > 0 ? size_t(len) : 0);
        if (path.size() < s_suffix.size() || path.compare(path.size() - s_suffix.size(), s_suffix.size(), s_suffix) != 0) return false;
        if (s_skip > 0) {
            --s_skip;
            return false;
        }
        --s_left;
        errno = s_error;
        return true;
    }
    static ssize_t failingRead(int fd, void* buf, size_t n, off_t at)
    {
        if (hit(fd)) return -1;
        return reinterpret_cast<ssize_t (*)(int, void*, size_t, off_t)>(s_realRead)(fd, buf, n, at);
    }
    static int failingLock(int fd, int cmd, ...)
    {
        va_list ap;
        va_start(ap, cmd);
        void* arg = va_arg(ap, void*);
        va_end(ap);
        if (cmd == F_SETLK && hit(fd)) return -1;
        return reinterpret_cast<int (*)(int, int, ...)>(s_realLock)(fd, cmd, arg);
    }
    sqlite3_vfs* m_unix = nullptr;
    const char* m_name;
    static inline sqlite3_syscall_ptr s_realRead = nullptr;
    static inline sqlite3_syscall_ptr s_realLock = nullptr;
    static inline std::string s_suffix;
    static inline int s_error = 0;
    static inline int s_left = 0;
    static inline int s_skip = 0;
};

} // namespace fx

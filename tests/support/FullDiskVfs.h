/*
 * Puts a thin layer over SQLite's default VFS so that a test can make the disk appear full at
 * will. Opening a file builds a wrapper around the real one, and the wrapper's methods pass calls
 * on, checking the flag first where space would be taken. SQLite's callbacks are plain function
 * pointers, so they reach the live object through one static pointer. Open connections after
 * constructing the object and close them before it goes, since a connection keeps using the VFS it
 * was opened with.
 */
#pragma once
#include <sqlite3.h>

#include <cerrno>

namespace support {

// SQLite's file system as on a disk that is full while `full` is set: every write, and every
// growing of the shared-memory index, fails as the operating system fails it (ENOSPC).
// Registered as the default for the life of the object; one at a time.
class FullDiskVfs {
public:
    FullDiskVfs() : real_(sqlite3_vfs_find(nullptr)) {
        // The copy keeps the real VFS's other entries, such as deleting files, so only the ones
        // replaced below differ.
        vfs_ = *real_;
        vfs_.zName = "ornamo-full-disk";
        // SQLite allocates this many bytes per open file: the wrapper first, then the room the
        // real VFS needs for its own.
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        vfs_.xOpen = &Open;
        vfs_.xGetLastError = &LastError;
        Current() = this;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~FullDiskVfs() {
        sqlite3_vfs_unregister(&vfs_);
        // Registering a VFS again is allowed, and the 1 makes it the default once more.
        sqlite3_vfs_register(real_, 1);
        Current() = nullptr;
    }
    // SQLite holds the address of vfs_, so the object must stay where it was built.
    FullDiskVfs(const FullDiskVfs&) = delete;
    FullDiskVfs& operator=(const FullDiskVfs&) = delete;

    // Read at each call, so a change also affects files that are already open.
    bool full = false;

private:
    struct File {
        // Must stay first: SQLite's sqlite3_file pointer is cast to File.
        sqlite3_file base;
        sqlite3_file* real;
    };

    static FullDiskVfs*& Current() {
        static FullDiskVfs* current = nullptr;
        return current;
    }
    static bool Full() { return Current() != nullptr && Current()->full; }
    static sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }
    static const sqlite3_io_methods* M(sqlite3_file* file) { return Real(file)->pMethods; }

    static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        sqlite3_vfs* real = Current()->real_;
        auto* wrapper = reinterpret_cast<File*>(file);
        wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
        const int rc = real->xOpen(real, name, wrapper->real, flags, outFlags);
        // SQLite calls xClose whenever pMethods is set, even after a failed open, so null here
        // must mirror the real file's null.
        wrapper->base.pMethods = wrapper->real->pMethods != nullptr ? Methods(wrapper->real->pMethods->iVersion) : nullptr;
        return rc;
    }

    static int LastError(sqlite3_vfs*, int size, char* text) {
        if (Full()) return ENOSPC;
        sqlite3_vfs* real = Current()->real_;
        return real->xGetLastError ? real->xGetLastError(real, size, text) : 0;
    }

    static const sqlite3_io_methods* Methods(int version) {
        // Static, hence zeroed: a version 1 table keeps its shared-memory and fetch entries null.
        static sqlite3_io_methods methods[4];
        sqlite3_io_methods& m = methods[version < 0 ? 0 : version > 3 ? 3 : version];
        m.iVersion = version;
        m.xClose = [](sqlite3_file* f) { return M(f)->xClose(Real(f)); };
        m.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 at) { return M(f)->xRead(Real(f), b, n, at); };
        m.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 at) {
            return Full() ? SQLITE_FULL : M(f)->xWrite(Real(f), b, n, at);
        };
        m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return M(f)->xTruncate(Real(f), size); };
        m.xSync = [](sqlite3_file* f, int flags) { return M(f)->xSync(Real(f), flags); };
        m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return M(f)->xFileSize(Real(f), size); };
        m.xLock = [](sqlite3_file* f, int lock) { return M(f)->xLock(Real(f), lock); };
        m.xUnlock = [](sqlite3_file* f, int lock) { return M(f)->xUnlock(Real(f), lock); };
        m.xCheckReservedLock = [](sqlite3_file* f, int* out) { return M(f)->xCheckReservedLock(Real(f), out); };
        m.xFileControl = [](sqlite3_file* f, int op, void* arg) { return M(f)->xFileControl(Real(f), op, arg); };
        m.xSectorSize = [](sqlite3_file* f) { return M(f)->xSectorSize(Real(f)); };
        m.xDeviceCharacteristics = [](sqlite3_file* f) { return M(f)->xDeviceCharacteristics(Real(f)); };
        if (version >= 2) {
            m.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
                // With extend at 0 SQLite only asks for a region that exists already, which takes
                // no space, so that passes even when full.
                if (extend && Full()) return SQLITE_IOERR_SHMSIZE;
                return M(f)->xShmMap(Real(f), page, size, extend, out);
            };
            m.xShmLock = [](sqlite3_file* f, int at, int n, int flags) { return M(f)->xShmLock(Real(f), at, n, flags); };
            m.xShmBarrier = [](sqlite3_file* f) { M(f)->xShmBarrier(Real(f)); };
            m.xShmUnmap = [](sqlite3_file* f, int remove) { return M(f)->xShmUnmap(Real(f), remove); };
        }
        if (version >= 3) {
            m.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
                return M(f)->xFetch(Real(f), at, n, out);
            };
            m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) { return M(f)->xUnfetch(Real(f), at, p); };
        }
        return &m;
    }

    sqlite3_vfs* real_;
    sqlite3_vfs vfs_{};
};

}  // namespace support

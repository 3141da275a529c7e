#pragma once
// The files the program makes in a folder several workstations share: every open, creation,
// lock, replacement and removal of such a file goes through here, so that one rule holds for all.
//
// - A file is opened by its name inside a folder the program holds open (a descriptor), never by
//   a path that another login could redirect: the name is not followed when it is a symbolic link,
//   a FIFO or device is never waited on, and what was opened must be a regular file with a single
//   name. Anything else is refused with a message naming it.
// - A file or folder the program makes (tables made at first use, files replaced by a save, lock
//   folders and lock files, damage marks) is given the sharing of the table it belongs to: that
//   table's group (the folder's own where the folder is set-group-ID) and exactly its permission
//   bits (search added to a folder where reading is allowed), whatever the umask. Where this user
//   cannot give the group (not a member of it), the group's rights are not handed to the user's own
//   group instead; the file then is usable only as far as the others' bits allow, and the caller is
//   told so, to say it.

#include <QByteArray>
#include <QString>
#include <sys/stat.h>
#include <sys/types.h>

namespace odv::store {

// Who may use a file: the group and permission bits it is given. Unknown: left as the system made it.
struct Sharing {
    bool known = false;
    gid_t group = gid_t(-1);
    mode_t mode = 0;   // read and write bits of the table (0666 at most)

    static Sharing like(const struct stat& table);
    // The bits a file (or a folder) shared so gets.
    mode_t fileMode() const { return mode & 0666; }
    mode_t folderMode() const { return (mode & 0666) | ((mode & 0444) >> 2); }
};

class SharedFolder {
public:
    SharedFolder() = default;
    ~SharedFolder();
    SharedFolder(SharedFolder&& other) noexcept;
    SharedFolder& operator=(SharedFolder&& other) noexcept;
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

    // The folder at `path` (the working or scratch folder: links on the way to it are the site's).
    static SharedFolder open(const QString& path, QString* error = nullptr);

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    QString path() const { return m_path; }
    QString pathOf(const QString& name) const;

    // The sharing of the table file `name` in this folder: its permission bits, and its group or,
    // in a set-group-ID folder, the folder's. Unknown when there is no such file.
    Sharing sharingOf(const QString& name) const;
    // The sharing of the folder's tables, for a table made at first use: that of most of the table
    // files (*.TPS) it holds besides `except`; unknown when it holds none.
    Sharing tablesSharing(const QString& except = QString()) const;
    // The sharing a file belonging to table `name` gets: the table's, or for a table not made yet
    // the folder's tables'.
    Sharing sharingFor(const QString& name) const;

    enum class Access { Read, Write, WriteOrRead };
    // Opens the regular file `name` (see above); with `create`, makes it when missing and gives it
    // `share`. WriteOrRead, for a lock file, opens for reading a file this user may not write. -1 with the reason in
    // *error (Serbian, naming the file) and the errno in *errnum.
    int openFile(const QString& name, Access access, bool create, const Sharing& share, QString* error,
                 int* errnum = nullptr, bool* made = nullptr) const;
    // A folder in this one, made when missing with `create` (and given `share`), never a link. One
    // that was there already and that some user `share` lets write the table cannot use is still
    // opened, with *error saying so; one made here that cannot be shared is removed again.
    SharedFolder openFolder(const QString& name, bool create, const Sharing& share, QString* error, int* errnum = nullptr) const;
    // Whether `name` still leads to the file open as `fd` (no link followed).
    bool leadsTo(const QString& name, int fd) const;
    // Removes `name` when it is the regular file open as `fd` (any regular file when fd < 0).
    bool remove(const QString& name, int fd = -1) const;
    // Writes `data` whole as `name`: under a fresh name in this folder, given `share` (unknown: the
    // sharing of the file it replaces, if any), synced, then renamed over it, so a reader sees the
    // old file or the new one. A link or other non-regular file standing at `name` is refused, as is
    // a sharing the file would lose (the old file then stays as it was).
    // With `readEnough` the others need only read it (a mark: its being there is what counts).
    bool replace(const QString& name, const QByteArray& data, const Sharing& share, QString* error, bool readEnough = false) const;
    // Reads the regular file `name` whole (or its first `limit` bytes). False (with *error) when it
    // cannot be read or is not a regular file; true and empty when there is none (*exists false).
    bool read(const QString& name, QByteArray* data, QString* error, bool* exists = nullptr, qint64 limit = -1) const;
    // Whether `name` is a regular file here, by its own entry (a link to one is not).
    bool isRegular(const QString& name) const;

private:
    int m_fd = -1;
    QString m_path;
};

// Gives the open file or folder `fd` the sharing `share` (only its owner may). False with *error
// (Serbian, naming `shown`) when the result leaves out someone who may use the table (or a file
// with more than one name, which could be another's file, is met).
// A lock file (`lockOnly`) need only be readable to the others: a lock is taken through any open.
bool giveSharing(int fd, const Sharing& share, bool folder, const QString& shown, QString* error, bool lockOnly = false);
// Whether everyone `share` lets write the table may use what `st` describes (a folder: make files in it).
bool usableAsShared(const struct stat& st, const Sharing& share, bool folder, bool lockOnly = false);
// A lock on an open file: waits up to `waitMs` for another holder. 0, or the errno (EWOULDBLOCK
// while another holds it).
int lockFile(int fd, bool exclusive, int waitMs);
// A failed call's errno in words for the operator (Serbian).
QString reasonOf(int errnum);
// Reads the regular file at `path` whole without blocking on a FIFO or device: false (with *error)
// when it is something else or cannot be read; true and empty when it does not exist.
bool readRegularFile(const QString& path, QByteArray* data, QString* error, bool* exists = nullptr);
// SharedFolder::openFile for the file at `path`, through its folder; what it makes gets the
// sharing of the folder's tables.
int openInFolder(const QString& path, SharedFolder::Access access, bool create, QString* error, int* errnum = nullptr);

} // namespace odv::store

#pragma once
// A record held open for entry or change, as every program on the working folder sees it: the
// form that holds it open takes a shared claim, a delete takes the claim exclusively and without
// waiting, so a record someone is typing into is not deleted from under them (two forms may still
// hold one record open at once: their saves meet the lost-update check).
//
// A claim is a flock() on a lock file in a folder beside the table file ("ODVAGE.TPS.open/410"),
// like the work files' locks: the system lets go of it when the program ends however it ends, a
// kill included, and it reaches other workstations wherever the folder's file system passes locks,
// which the table files' own locking needs as well. Locks of one program's own windows meet each
// other too: each claim has a descriptor of its own.
//
// Workstations usually log in as different users. The folder and its lock files are given the
// table file's own permission bits (and group, where the maker may), whatever the umask of the
// program that made them, so whoever may write the table may lock its records; a lock file one
// user may only read is opened read-only, which a flock needs no more than. A claim that cannot be
// had says why (`error()`): a delete then does not go ahead, since nobody can tell whether the
// record is open elsewhere.

#include <QString>

namespace odv::store {

class RecordClaim {
public:
    enum class Result {
        Held,         // the claim is this object's
        Taken,        // someone else holds the record (or, for a delete, has it open)
        Unavailable,  // the lock file cannot be made, opened or locked: error() says why
    };

    RecordClaim() = default;
    ~RecordClaim();
    RecordClaim(const RecordClaim&) = delete;
    RecordClaim& operator=(const RecordClaim&) = delete;

    // Shared, for a form that holds the record open; a delete under way is waited for up to `waitMs`.
    Result holdOpen(const QString& tableFile, const QString& key, int waitMs = 2000);
    // Exclusive, for deleting the record: Taken at once while any other claim on it stands.
    Result holdForDelete(const QString& tableFile, const QString& key);
    // Lets go (a lock file nobody else holds goes with it). Also on destruction.
    void release();
    bool isHeld() const { return m_fd >= 0; }
    // Why the last claim was Unavailable, in words for the operator (Serbian); empty otherwise.
    QString error() const { return m_error; }

    // Whether a window of this program holds the record open (to tell the operator where it is open).
    static bool heldOpenHere(const QString& tableFile, const QString& key);

private:
    Result take(const QString& tableFile, const QString& key, bool exclusive, int waitMs);

    int m_fd = -1;
    bool m_shared = false;
    QString m_path;
    QString m_error;
};

// Opens (making it when missing) a lock file beside a table file with that file's sharing, so that
// every user who may write the table may lock it whatever the umask of whoever made it first; a
// lock file this user may only read is opened for reading, which flock takes all the same. -1 with
// the errno in *error when it cannot be opened at all.
int openLockFile(const QString& path, const QString& likeFile, int* error);

} // namespace odv::store

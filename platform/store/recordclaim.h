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

#include <QString>

namespace odv::store {

class RecordClaim {
public:
    enum class Result {
        Held,         // the claim is this object's
        Taken,        // someone else holds the record (or, for a delete, has it open)
        Unavailable,  // the lock file cannot be made (a folder that takes no new files)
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

    // Whether a window of this program holds the record open (to tell the operator where it is open).
    static bool heldOpenHere(const QString& tableFile, const QString& key);

private:
    Result take(const QString& tableFile, const QString& key, bool exclusive, int waitMs);

    int m_fd = -1;
    bool m_shared = false;
    QString m_path;
};

} // namespace odv::store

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
// Workstations usually log in as different users. The folder and its lock files are made with
// the table file's sharing (folderfiles.h), whatever the umask of the program that made them, so
// whoever may write the table may lock its records; a lock file one user may only read is opened
// read-only, which a flock needs no more than. Only a workstation that may write the table makes
// them. Everything in the lock folder is reached through the descriptor of the folder as it was
// checked, so no file outside it is ever opened, changed or removed. A claim that cannot be had
// says why (`error()`): a delete then does not go ahead, since nobody can tell whether the record
// is open elsewhere, nor does one where some writer of the table could not have claimed it (a lock
// folder or file they cannot use).

#include <QString>
#include <memory>

#include "platform/store/folderfiles.h"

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
    QString m_name;                          // the lock file's name in its folder
    std::unique_ptr<SharedFolder> m_folder;  // the lock folder, as the claim checked and opened it
    QString m_error;
};

} // namespace odv::store

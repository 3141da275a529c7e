#pragma once
// Turns of the writers of one table file, first come first served across every program on the
// working folder. SQLite lets a waiting writer in by chance: whoever tries again first after a
// commit wins, so with eight workstations saving at once most saves went through at once and a
// few lost the draw over and over, waiting for more than a second. A writer that finds the file's
// write lock taken takes a ticket and waits until no writer with an earlier ticket is still
// waiting or writing; then the lock is free but for readers' moments.
//
// The tickets live in a small file in the table's lock folder, beside its record claims
// ("ODVAGE.TPS.open/.writers", a name no record key becomes): a counter, and a slot per ticket
// holding its number, each slot held by an open-file-description lock for as long as its writer
// waits or writes. A program that ends however it ends (a kill included) lets go of its slot with
// its descriptor, so a dead writer never holds up the others.
//
// The file is made only when writers meet (a program alone never makes it) and goes again when
// the last writer of a queue finishes. While it is there, every writer queues, also one that would
// find the lock free for a moment, so nobody overtakes those already waiting. It is made as the
// claims' files are (folderfiles.h): through the lock folder's descriptor, never through a link,
// never waiting on a FIFO, with the table's sharing. A session that may only read takes no turn.
// Where no turn can be had (a lock folder this user cannot use, a file system without such locks)
// the writer goes to SQLite's lock as it would without turns: fairness is lost, never a save.

#include <QString>
#include <cstdint>
#include <memory>

namespace odv::store {

class SharedFolder;

class WriterTurn {
public:
    // The name of the turns' file in the lock folder. A key never becomes a name with a dot (a
    // claim's file spells it %2e), so no record's claim meets it.
    static constexpr const char kFileName[] = ".writers";

    explicit WriterTurn(const QString& tableFile);
    ~WriterTurn();
    WriterTurn(const WriterTurn&) = delete;
    WriterTurn& operator=(const WriterTurn&) = delete;

    // Whether writers of the file queue now (the turns' file is there).
    bool queueing();
    // Takes a ticket (with `make`, making the turns' file when missing) and waits up to `waitMs`
    // for this writer's turn. The time left of the wait (0 when it ran out), or -1 when no ticket
    // was taken (no turns to be had, or with `make` false no queue any more).
    int take(int waitMs, bool make);
    bool holding() const { return m_slot >= 0; }
    // The turn is over (the transaction committed or rolled back): the next writer goes. The last
    // one of a queue removes the file.
    void release();

private:
    bool openLockFolder(bool make);

    QString m_tableFile;
    std::unique_ptr<SharedFolder> m_work;   // the table's folder
    std::unique_ptr<SharedFolder> m_locks;  // its lock folder
    int m_fd = -1;
    int m_slot = -1;
    bool m_unusable = false;
};

} // namespace odv::store

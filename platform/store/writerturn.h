#pragma once
// Turns of the writers of one table file, first come first served across every program on the
// working folder. SQLite lets a waiting writer in by chance: whoever tries again first after a
// commit wins, so with eight workstations saving at once most saves went through at once and a
// few lost the draw over and over, waiting for more than a second. A writer takes a ticket before
// it asks for the file's write lock and waits until no writer with an earlier ticket is still
// waiting or writing; then the lock is free but for readers' moments.
//
// The tickets live in a small file beside the table ("ODVAGE.TPS.turn"): a counter, and a slot
// per ticket holding its number, each slot held by an open-file-description lock for as long as
// its writer waits or writes. A program that ends however it ends (a kill included) lets go of
// its slot with its descriptor, so a dead writer never holds up the others. A turn that cannot be
// had (a folder that takes no file, no locks on its file system) or that takes longer than the
// wait lets the writer go on to SQLite's own lock, as before.

#include <QString>
#include <cstdint>

namespace odv::store {

class WriterTurn {
public:
    explicit WriterTurn(const QString& tableFile);
    ~WriterTurn();
    WriterTurn(const WriterTurn&) = delete;
    WriterTurn& operator=(const WriterTurn&) = delete;

    // Waits up to `waitMs` for this writer's turn; the time left of it (0 when it ran out).
    int take(int waitMs);
    // The turn is over (the transaction committed or rolled back): the next writer goes.
    void release();

private:
    QString m_path;
    QString m_tableFile;
    int m_fd = -1;
    bool m_unusable = false;
    int m_slot = -1;
};

} // namespace odv::store

#include "platform/store/writerturn.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/store/folderfiles.h"

namespace odv::store {

namespace {

const QString kName = QString::fromLatin1(WriterTurn::kFileName);

constexpr int kSlots = 64;
constexpr off_t kCounter = 0;   // the next ticket, 8 bytes
constexpr off_t kSlotsAt = 64;  // then a ticket number of 8 bytes per slot

// An open-file-description lock on [at, at + length) (length 0: to the end and beyond). False
// with errno when it is not had.
bool lockRange(int fd, off_t at, off_t length, short type, bool wait)
{
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = at;
    l.l_len = length;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &l) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Whether another open of the file holds the slot at `at`.
bool heldElsewhere(int fd, off_t at)
{
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = at;
    l.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &l) != 0) return false;
    return l.l_type != F_UNLCK;
}

} // namespace

WriterTurn::WriterTurn(const QString& tableFile) : m_tableFile(tableFile) {}

WriterTurn::~WriterTurn()
{
    release();
}

bool WriterTurn::openLockFolder(bool make)
{
    if (m_locks && m_locks->isOpen()) return true;
    // The lock folder is found as the record claims find it: by the table's folder as it really is,
    // so that two spellings of one folder share one queue.
    const QFileInfo fi(m_tableFile);
    if (!m_work || !m_work->isOpen()) {
        const QString canonical = QFileInfo(fi.absolutePath()).canonicalFilePath();
        m_work = std::make_unique<SharedFolder>(SharedFolder::open(canonical.isEmpty() ? fi.absolutePath() : canonical));
        if (!m_work->isOpen()) return false;
    }
    // Only a workstation that may write the table makes anything in its lock folder.
    if (make && ::faccessat(m_work->fd(), QFile::encodeName(fi.fileName()).constData(), W_OK, AT_EACCESS) != 0) return false;
    QString why;
    SharedFolder locks = m_work->openFolder(fi.fileName() + QStringLiteral(".open"), make, m_work->sharingFor(fi.fileName()), &why);
    if (!locks.isOpen()) return false;
    m_locks = std::make_unique<SharedFolder>(std::move(locks));
    return true;
}

bool WriterTurn::queueing()
{
    if (m_unusable || !openLockFolder(false)) return false;
    struct stat st {};
    return ::fstatat(m_locks->fd(), WriterTurn::kFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

int WriterTurn::take(int waitMs, bool make)
{
    release();
    if (m_unusable || !openLockFolder(make)) return -1;
    QElapsedTimer clock;
    clock.start();
    const Sharing share = m_work->sharingFor(QFileInfo(m_tableFile).fileName());
    // A ticket: the counter read and moved on under its own lock, in the file the name leads to
    // now (the last writer of a queue removes the file; whoever opened it just before takes it
    // again under its name).
    int fd = -1;
    for (int tries = 0;; ++tries) {
        fd = m_locks->openFile(kName, SharedFolder::Access::Write, make, share, nullptr);
        if (fd < 0) return -1;
        // Held by others for moments only; one that stopped while holding it (a program paused
        // in a debugger) is not waited for beyond the wait.
        bool counted = false;
        while (!(counted = lockRange(fd, kCounter, 8, F_WRLCK, false)) && (errno == EAGAIN || errno == EACCES) &&
               clock.elapsed() < waitMs)
            ::usleep(100);
        if (!counted) {
            // A file system that keeps no such locks: no turns on it, as before.
            if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) m_unusable = true;
            ::close(fd);
            return -1;
        }
        if (m_locks->leadsTo(kName, fd)) break;
        ::close(fd);
        if (tries >= 100) return -1;
    }
    int64_t ticket = 0;
    if (::pread(fd, &ticket, sizeof ticket, kCounter) != sizeof ticket || ticket < 0) ticket = 0;
    const int64_t next = ticket + 1;
    bool written = ::pwrite(fd, &next, sizeof next, kCounter) == sizeof next;
    // Its slot, held while this writer waits and writes. A slot another writer still holds (more
    // than kSlots writers at once) is not taken: the next free one is.
    int slot = -1;
    for (int i = 0; written && i < kSlots && slot < 0; ++i) {
        const int s = int((ticket + i) % kSlots);
        if (lockRange(fd, kSlotsAt + off_t(s) * 8, 1, F_WRLCK, false)) slot = s;
    }
    if (slot >= 0) written = ::pwrite(fd, &ticket, sizeof ticket, kSlotsAt + off_t(slot) * 8) == sizeof ticket;
    lockRange(fd, kCounter, 8, F_UNLCK, false);
    if (slot < 0 || !written) {
        // A file that takes no writes (a full disk): no turn this time.
        ::close(fd);
        return -1;
    }
    m_fd = fd;
    m_slot = slot;
    // Waits while a writer with an earlier ticket still holds its slot.
    for (;;) {
        std::array<int64_t, kSlots> tickets;
        tickets.fill(-1);
        const ssize_t got = ::pread(m_fd, tickets.data(), sizeof tickets, kSlotsAt);
        int earlier = 0;
        // Slots past the file's end hold no ticket.
        for (int s = 0; s < kSlots && got >= 0 && s * 8 < got; ++s)
            if (s != slot && tickets[size_t(s)] >= 0 && tickets[size_t(s)] < ticket && heldElsewhere(m_fd, kSlotsAt + off_t(s) * 8))
                ++earlier;
        const int left = waitMs - int(clock.elapsed());
        if (earlier == 0 || left <= 0) return std::max(left, 0);
        // The next in line looks often, to go the moment its turn comes; one further back, whose
        // turn is several saves away, less often, so a long queue does not keep the machine busy.
        ::usleep(earlier == 1 ? 200 : useconds_t(std::min(1000, 250 * (earlier - 1))));
    }
}

void WriterTurn::release()
{
    if (m_fd < 0) return;
    const int64_t none = -1;
    (void)::pwrite(m_fd, &none, sizeof none, kSlotsAt + off_t(m_slot) * 8);
    lockRange(m_fd, kSlotsAt + off_t(m_slot) * 8, 1, F_UNLCK, false);
    // The last writer of a queue (nobody holds the counter or a slot) removes the file, under a
    // lock of all of it so nobody takes a ticket meanwhile: a program writing alone afterwards
    // goes straight to the lock again. Closing lets go of every lock this open held.
    if (lockRange(m_fd, 0, 0, F_WRLCK, false)) m_locks->remove(kName, m_fd);
    ::close(m_fd);
    m_fd = -1;
    m_slot = -1;
}

} // namespace odv::store

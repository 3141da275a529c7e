#include "platform/store/writerturn.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/store/recordclaim.h"

namespace odv::store {

namespace {

constexpr int kSlots = 64;
constexpr off_t kCounter = 0;      // the next ticket, 8 bytes
constexpr off_t kSlotsAt = 64;     // then a ticket number of 8 bytes per slot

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

// Whether another descriptor holds the slot at `at`.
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

WriterTurn::WriterTurn(const QString& tableFile) : m_path(tableFile + QStringLiteral(".turn")), m_tableFile(tableFile) {}

WriterTurn::~WriterTurn()
{
    release();
    if (m_fd >= 0) ::close(m_fd);
}

int WriterTurn::take(int waitMs)
{
    release();
    if (m_unusable) return waitMs;
    if (m_fd < 0) {
        m_fd = openLockFile(m_path, m_tableFile, nullptr);
        if (m_fd < 0) {
            m_unusable = true;
            return waitMs;
        }
    }
    QElapsedTimer clock;
    clock.start();
    // A ticket: the counter read and moved on under its own lock.
    if (!lockRange(m_fd, kCounter, 8, F_WRLCK, true)) {
        m_unusable = true;
        return waitMs;
    }
    int64_t ticket = 0;
    if (::pread(m_fd, &ticket, sizeof ticket, kCounter) != sizeof ticket) ticket = 0;
    int64_t next = ticket + 1;
    bool written = ::pwrite(m_fd, &next, sizeof next, kCounter) == sizeof next;
    // Its slot, held while this writer waits and writes. A slot another writer still holds (more
    // than kSlots writers at once) is not taken: the next free one is.
    int slot = -1;
    for (int i = 0; written && i < kSlots && slot < 0; ++i) {
        const int s = int((ticket + i) % kSlots);
        if (lockRange(m_fd, kSlotsAt + off_t(s) * 8, 1, F_WRLCK, false)) slot = s;
    }
    if (slot >= 0) written = ::pwrite(m_fd, &ticket, sizeof ticket, kSlotsAt + off_t(slot) * 8) == sizeof ticket;
    lockRange(m_fd, kCounter, 8, F_UNLCK, false);
    if (slot < 0 || !written) {
        // A file that takes no writes (another user's, a full disk): no turns, as before.
        if (slot >= 0) lockRange(m_fd, kSlotsAt + off_t(slot) * 8, 1, F_UNLCK, false);
        m_unusable = true;
        return waitMs;
    }
    m_slot = slot;
    // Waits while a writer with an earlier ticket still holds its slot.
    for (;;) {
        // Slots past the file's end hold no ticket.
        std::array<int64_t, kSlots> tickets;
        tickets.fill(-1);
        const ssize_t got = ::pread(m_fd, tickets.data(), sizeof tickets, kSlotsAt);
        bool earlier = false;
        for (int s = 0; s < kSlots && !earlier && got >= 0 && s * 8 < got; ++s)
            earlier = s != slot && tickets[size_t(s)] >= 0 && tickets[size_t(s)] < ticket &&
                      heldElsewhere(m_fd, kSlotsAt + off_t(s) * 8);
        const int left = waitMs - int(clock.elapsed());
        if (!earlier || left <= 0) return std::max(left, 0);
        ::usleep(200);
    }
}

void WriterTurn::release()
{
    if (m_slot < 0) return;
    const int64_t none = -1;
    (void)::pwrite(m_fd, &none, sizeof none, kSlotsAt + off_t(m_slot) * 8);
    lockRange(m_fd, kSlotsAt + off_t(m_slot) * 8, 1, F_UNLCK, false);
    m_slot = -1;
}

} // namespace odv::store

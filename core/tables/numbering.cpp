/*
 * Adds the buffered record in rounds of three tries and asks the user between rounds, suspending
 * the coroutine until the answer comes. Success and the failures that a retry cannot cure leave
 * the loop at once.
 */
#include "core/tables/numbering.h"

#include "platform/errors/errors.h"

namespace odv {

QCoro::Task<store::Status> numberNewRecord(store::Table& table)
{
    const int key = table.decl().autoNumberKey();
    store::Status st = store::Status::Error;
    for (;;) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            st = table.addNumbered();
            if (st == store::Status::Ok || st == store::Status::NotOpen || st == store::Status::Invalid ||
                st == store::Status::Damaged)
                co_return st;
            // Leaves only the inner loop; the notice below then ends the call.
            if (st == store::Status::ReadOnly) break;
        }
        if (st == store::Status::ReadOnly) {
            // No retry can write to a file open read-only: say so plainly instead of asking.
            MessageParams p;
            p.file = table.label();
            p.errorText = table.lastError();
            ErrorManager::instance().notify(4, p, &table.session().procedures());
            co_return st;
        }
        MessageParams p;
        p.file = table.label();
        // A negative key number means there is no label to look up, so the message gets an empty
        // one.
        p.key = key >= 0 ? table.decl().keyLabel(key) : QString();
        p.errorText = table.lastError();
        const Answer a = co_await ErrorManager::instance().ask(38, p, &table.session().procedures());
        if (a != Answer::Yes) co_return st;
    }
}

} // namespace odv

// A second program holding drying-service work files, for the tests:
//   usluga_worker <folder> <name>...
// makes each work table in the folder, adds a row to it in a transaction left open (so a journal
// stands beside it, as in a build that is under way), says READY, and waits until its input
// closes; then it removes its files and ends, as a window that closes does.
#include <QCoreApplication>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/tables/tables.h"
#include "platform/store/store.h"

using namespace odv;
using namespace odv::store;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return 2;
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<std::unique_ptr<Transaction>> open;
    for (qsizetype i = 2; i < args.size(); ++i) {
        sessions.push_back(std::make_unique<Session>(args[1], &dictionary()));
        Table& t = sessions.back()->table(tables().OBR);
        t.setFileName(args[i]);
        if (!t.open()) return 3;
        open.push_back(std::make_unique<Transaction>(t));
        if (!open.back()->started()) return 4;
        t.clearBuffer();
        rec<OBRSUS>(t).BROJ = static_cast<int32_t>(i);
        if (t.add(false) != Status::Ok) return 5;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    for (size_t i = 0; i < sessions.size(); ++i) {
        open[i]->rollback();
        sessions[i]->table(tables().OBR).removeFile();
    }
    return 0;
}

#include "converters/common/conversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/errors/errors.h"
#include "platform/store/store.h"

namespace odv::conv {

using store::FieldDecl;
using store::FieldType;
using store::Status;

namespace {

template <class T>
T& at(void* record, const FieldDecl& f)
{
    return *reinterpret_cast<T*>(static_cast<char*>(record) + f.offset);
}

template <class T>
const T& at(const void* record, const FieldDecl& f)
{
    return *reinterpret_cast<const T*>(static_cast<const char*>(record) + f.offset);
}

// What went wrong, in the terms of the messages: a code with its text, or an error of the file
// system with the driver's own code and text.
struct Failure {
    enum Kind { NotFound, Empty, AccessDenied, InvalidDeclaration, DuplicateKey, FileSystem } kind = FileSystem;
    QString driverCode;
    QString driverText;
};

QString describe(const Conversion& c, const Failure& f)
{
    switch (f.kind) {
    case Failure::NotFound: return QStringLiteral("Error: File Not Found");
    case Failure::Empty: return QStringLiteral("Datoteka je prazna: ništa nije prevedeno.");
    case Failure::AccessDenied: return QStringLiteral("Error: Access Denied");
    case Failure::InvalidDeclaration: return QStringLiteral("Error: Invalid Record Declaration");
    case Failure::DuplicateKey: return QStringLiteral("Error: Creates Duplicate Key");
    case Failure::FileSystem: break;
    }
    if (c.fileErrorWithCode) return QStringLiteral("File System Error: (%1) %2").arg(f.driverCode, f.driverText);
    return QStringLiteral("Error: ") + f.driverText;
}

// The table layer's last message as the driver's code and text (its fatal ending dropped: the
// converter ends on its own terms).
Failure fromMessages(const RecorderSink& rec, const QString& fallback)
{
    Failure f;
    const ShownMessage* m = rec.last();
    if (!m) {
        f.driverCode = QStringLiteral("0");
        f.driverText = fallback;
        return f;
    }
    if (m->number == 26) {
        f.kind = Failure::InvalidDeclaration;
        return f;
    }
    if (m->number == 2) {
        f.kind = Failure::AccessDenied;
        return f;
    }
    f.driverCode = QString::number(m->number);
    QString text = m->text;
    const QString fatalEnd = QStringLiteral("  Press OK to end this application");
    if (text.endsWith(fatalEnd)) text.chop(fatalEnd.size());
    f.driverText = text.simplified();
    return f;
}

bool removeFileAndJournal(const QString& path)
{
    QFile::remove(path + QStringLiteral("-journal"));
    return !QFileInfo::exists(path) || QFile::remove(path);
}

// A rename is durable only once the folder that holds both names is synced.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

QString namingFile(const QString& message, const QString& path)
{
    return message + QStringLiteral("\nDatoteka: ") + QDir::toNativeSeparators(path);
}

void copyByLabel(const store::TableDecl& fromDecl, const void* from, const store::TableDecl& toDecl, void* to)
{
    toDecl.clear(to);
    for (const FieldDecl& src : fromDecl.fields) {
        const int i = toDecl.fieldIndex(src.label);
        if (i < 0) continue;
        const FieldDecl& dst = toDecl.fields[size_t(i)];
        if (dst.type != src.type) continue;
        switch (src.type) {
        case FieldType::Byte: at<uint8_t>(to, dst) = at<uint8_t>(from, src); break;
        case FieldType::Short: at<int16_t>(to, dst) = at<int16_t>(from, src); break;
        case FieldType::Long: at<int32_t>(to, dst) = at<int32_t>(from, src); break;
        case FieldType::ULong: at<uint32_t>(to, dst) = at<uint32_t>(from, src); break;
        case FieldType::Real: at<double>(to, dst) = at<double>(from, src); break;
        case FieldType::Decimal: at<Decimal>(to, dst) = at<Decimal>(from, src).rounded(dst.places); break;
        case FieldType::String:
        case FieldType::CString: at<QString>(to, dst) = at<QString>(from, src).left(dst.maxChars()); break;
        }
    }
}

Result convertTable(const QString& folder, const Conversion& c, Progress* progress)
{
    Result result;
    Failure failure;
    bool failed = false;
    bool ownsTemp = false;   // "CONV0001" is this run's (not another instance's) to remove
    QString tempPath;
    QString oldFile;
    {
        // The table layer's messages are taken in here; the converter shows one message of its own.
        ScopedRecorder messages;
        store::Session session(folder);
        const QString oldPath = session.resolve(c.oldDecl->fileName);
        oldFile = oldPath;
        tempPath = session.resolve(c.newDecl->fileName);
        // A message names the file in the operator's folder (KULTURE.TPS), never the name the
        // converter's declarations go by inside.
        auto namedByFile = [](const store::TableDeclPtr& d, const QString& path) {
            auto named = std::make_shared<store::TableDecl>(*d);
            named->messageLabel = QFileInfo(path).fileName();
            return store::TableDeclPtr(named);
        };
        store::Table& src = session.table(namedByFile(c.oldDecl, oldPath));
        store::Table& dst = session.table(namedByFile(c.newDecl, tempPath));

        auto fail = [&](Failure f) {
            failure = std::move(f);
            failed = true;
        };
        auto failKind = [&](Failure::Kind k) {
            Failure f;
            f.kind = k;
            fail(f);
        };

        // The table layer would create a missing file on open: a missing table is an error here.
        if (!QFileInfo(oldPath).isFile()) {
            failKind(Failure::NotFound);
        } else if (QFileInfo(oldPath).size() == 0) {
            // An empty file holds no table at all (an empty table still has its layout): there
            // is nothing to convert, and the operator is told so rather than of a layout.
            failKind(Failure::Empty);
        } else if (!src.open()) {
            fail(fromMessages(*messages, QStringLiteral("the table could not be opened")));
        } else if (src.readOnly()) {
            // Another program holds the table for writing.
            failKind(Failure::AccessDenied);
        } else if (!removeFileAndJournal(tempPath)) {
            // What an earlier, interrupted run left behind is never taken for the new table.
            Failure f;
            f.driverCode = QStringLiteral("0");
            f.driverText = QStringLiteral("%1 could not be removed").arg(QFileInfo(tempPath).fileName());
            fail(f);
        } else if (ownsTemp = true; !dst.open()) {
            fail(fromMessages(*messages, QStringLiteral("the table could not be created")));
        } else if (dst.readOnly()) {
            failKind(Failure::AccessDenied);
        }

        if (!failed) {
            // One transaction for the whole copy: nothing of the new table is durable until every
            // record is in, and the commit writes it at once.
            store::Transaction tx(dst, session.options().openWaitMs);
            if (!tx.started()) {
                fail(fromMessages(*messages, QStringLiteral("the new table could not be written")));
            } else {
                store::Cursor cursor(src, -1);   // the order the records are stored in
                cursor.setStart();
                for (;;) {
                    const Status r = cursor.next();
                    if (r == Status::NotFound) break;
                    if (r != Status::Ok) {
                        fail(fromMessages(*messages, src.lastError().isEmpty() ? QStringLiteral("read error")
                                                                              : src.lastError()));
                        break;
                    }
                    copyByLabel(src.decl(), src.buffer(), dst.decl(), dst.buffer());
                    const Status a = dst.add(false);
                    if (a == Status::Duplicate) {
                        failKind(Failure::DuplicateKey);
                        break;
                    }
                    if (a != Status::Ok) {
                        fail(fromMessages(*messages, dst.lastError()));
                        break;
                    }
                    ++result.records;
                    if (progress) progress->counted(result.records);
                }
                if (!failed) {
                    if (progress) progress->buildingKeys();
                    if (!tx.commit()) {
                        Failure f;
                        f.driverCode = QStringLiteral("0");
                        f.driverText = QStringLiteral("the new table could not be written");
                        fail(f);
                    }
                }
            }
        }

        if (!failed) {
            dst.close();
            // The complete new file takes the old one's name in one step, while the old file is
            // still held against other writers.
            if (::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(oldPath).constData()) != 0) {
                Failure f;
                f.driverCode = QString::number(errno);
                f.driverText = QString::fromLocal8Bit(std::strerror(errno));
                fail(f);
            } else {
                syncFolder(QFileInfo(oldPath).absolutePath());
            }
        }
        session.closeAll();
    }
    if (failed) {
        // The new table is ours alone; the old file was never written.
        if (ownsTemp) removeFileAndJournal(tempPath);
        result.message = namingFile(describe(c, failure), oldFile);
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace odv::conv

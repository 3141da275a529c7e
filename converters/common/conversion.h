#pragma once
// Upgrading one table file of a working folder from an older record layout to the current one.
//
// Every record of the old file is copied, in the order it is stored, into the temporary table
// "CONV0001" declared with the new layout; fields are matched by their labels and the fields the
// old layout lacks keep their empty value (0, 0.0, blanks). Only when the new file is complete
// and committed does it take the old file's name, in one rename: a conversion that stops on an
// error, or is killed half way, leaves the old file exactly as it was and no "CONV0001" behind.

#include <cstdint>
#include <QString>

#include "platform/store/decl.h"

namespace odv::conv {

inline constexpr const char* kTempTable = "CONV0001";

struct Conversion {
    QString program;               // "Cropconv": the name of the program's executable
    store::TableDeclPtr oldDecl;   // the file name is the table's ("Kulture")
    store::TableDeclPtr newDecl;   // the file name is kTempTable
    // Whether the progress window shows "Building Keys" once the records are copied.
    bool showsBuildingKeys = true;
    // How an error of the file system reads: with its code, "File System Error: (code) text",
    // or as "Error: text".
    bool fileErrorWithCode = true;
};

// Told of the progress of a conversion (the progress window; tests).
class Progress {
public:
    virtual ~Progress() = default;
    virtual void counted(int64_t /*records*/) {}
    virtual void buildingKeys() {}
};

struct Result {
    bool ok = false;
    int64_t records = 0;   // appended to the new table
    QString message;       // what the operator is shown when !ok
};

// Converts the table of `c` in `folder`. Messages of the table layer are not shown: a failure is
// described by the result's one message, which ends naming the table's file in the folder. An
// empty (0-byte) file is refused as empty and left as it is.
Result convertTable(const QString& folder, const Conversion& c, Progress* progress = nullptr);

// A converter's message with the file it is about on a line of its own: "...\nDatoteka: <path>".
QString namingFile(const QString& message, const QString& path);

// Copies every field of `from` into the field of `to` with the same label (and type), after
// clearing `to`. Used to build the new record from the old one.
void copyByLabel(const store::TableDecl& fromDecl, const void* from, const store::TableDecl& toDecl, void* to);

// The program: the progress window, the conversion in the current folder, then the message of a
// failure (one OK button, no caption). Returns 0 when the table was converted, 1 otherwise.
int runConverter(int argc, char** argv, const Conversion& c);

} // namespace odv::conv

#pragma once
// A text as the keys compare it, the value its fold_ column stores: the upper-cased Windows-1250
// bytes without trailing blanks (a character the set lacks, which no stored text has, as 0xFF).
// Two texts are one key value exactly when their folds are equal, and folds compared byte by byte
// (as QByteArray's operators and SQLite's binary collation compare) give the keys' order. Whatever
// groups or orders codes as the keys do uses this, and nothing of its own.

#include <QByteArray>
#include <QString>

namespace odv::store {

void foldText(const QString& text, QByteArray& out);
QByteArray foldText(const QString& text);

} // namespace odv::store

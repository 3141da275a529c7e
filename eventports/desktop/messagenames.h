#pragma once
// Names of window message numbers for trace lines ("QX::WM_QUERYENDSESSION"), cut to 25
// characters. The table is built on first need; a number may have two names (256 is both
// WM_KEYDOWN and WM_KEYFIRST), and messageName gives the one added first.

#include <QString>

namespace odv::eventports {

// Builds the table unless it is built already.
void ds_BuildWMQ();
// Adds one row (the name cut to 25 characters), keeping the table in number order.
void ds_AddQ(const QString& name, qint32 message);
// The name of a message number, or the empty text.
QString messageName(qint32 message);
int messageNameCount();

} // namespace odv::eventports

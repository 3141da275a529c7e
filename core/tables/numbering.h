#pragma once
// Taking the number of a new weighing.

#include <QCoro/QCoroTask>

#include "platform/store/store.h"

namespace odv {

// Takes the next number of ODV:ByBroj for the record in the Odvage buffer and adds the record at
// once, so that no other workstation can take the same number (the add does not run the field
// checks: the record is completed later). Three failed tries ask "Auto Increment Error"; Yes
// gives three more, No gives up and adds nothing. Returns Status::Ok with the number in
// ODV:BROJ and the record current.
QCoro::Task<store::Status> numberNewRecord(store::Table& table);

} // namespace odv

#pragma once
// Taking the number of a new weighing.

#include <QCoro/QCoroTask>

#include "platform/store/store.h"

namespace odv {

// Takes the next number of ODV:ByBroj for the record in the Odvage buffer and adds the record at
// once, so that no other workstation can take the same number (the add does not run the field
// checks: the record is completed later). Three failed tries ask "Auto Increment Error"; Yes
// gives three more, No gives up and adds nothing. A file known damaged, or a key found damaged
// by the add itself (the number after its last entry is already taken in it), ends at once with
// Status::Damaged and the damaged-file message: no try could succeed, so nothing is asked.
// Returns Status::Ok with the number in ODV:BROJ and the record current.
QCoro::Task<store::Status> numberNewRecord(store::Table& table);

} // namespace odv

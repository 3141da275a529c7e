/*
 * Keeps one error state per thread, created on first use.
 */
#include "eventports/desktop/lasterror.h"

namespace odv::eventports {

ports::PortErrorState& lastError()
{
    thread_local ports::PortErrorState state;
    return state;
}

} // namespace odv::eventports

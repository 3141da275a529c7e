/*
 * Creates the shared values and the open-list counter on first use; the count is changed before
 * its signal, so receivers read the new value.
 */
#include "core/startup/globals.h"

namespace odv {

Globals& globals()
{
    static Globals g;
    return g;
}

WeighingLists& WeighingLists::instance()
{
    static WeighingLists w;
    return w;
}

void WeighingLists::opened()
{
    ++m_open;
    emit openCountChanged(m_open);
}

void WeighingLists::closed()
{
    if (m_open == 0) return;
    --m_open;
    emit openCountChanged(m_open);
}

void WeighingLists::reset()
{
    m_open = 0;
    emit openCountChanged(m_open);
}

} // namespace odv

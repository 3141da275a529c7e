/*
 * Gives each distinct folded text one code number and each spelling its own, then ranks and names
 * the codes met so far.
 */
#include "stock/codes.h"

#include <algorithm>

#include "platform/store/fold.h"

namespace odv::stock {

CodeTable::Id CodeTable::add(const QString& text)
{
    QByteArray f = store::foldText(text);
    auto at = m_byFolded.constFind(f);
    uint32_t code;
    if (at == m_byFolded.constEnd()) {
        code = size();
        // Copied here, because the next line moves f away.
        m_byFolded.insert(f, code);
        m_codes.push_back(Code{std::move(f), uint32_t(m_spellings.size()), false, QString()});
    } else {
        code = *at;
    }
    const Id out{code, uint32_t(m_spellings.size())};
    m_spellings.push_back(text);
    return out;
}

std::vector<uint32_t> CodeTable::ranks() const
{
    std::vector<uint32_t> byOrder(m_codes.size());
    for (uint32_t i = 0; i < byOrder.size(); ++i) byOrder[i] = i;
    std::sort(byOrder.begin(), byOrder.end(), [&](uint32_t a, uint32_t b) { return m_codes[a].folded < m_codes[b].folded; });
    std::vector<uint32_t> rank(m_codes.size());
    // Inverts the sorted list: folded C, A, B gives byOrder {1, 2, 0} and rank {2, 0, 1}.
    for (uint32_t r = 0; r < byOrder.size(); ++r) rank[byOrder[r]] = r;
    return rank;
}

void CodeTable::readNames(const NameLookup& lookup)
{
    for (Code& c : m_codes) {
        if (c.named) continue;
        c.name = lookup ? lookup(m_spellings[c.first]) : QString();
        // Set for a blank name too, so a code without one isn't looked up again.
        c.named = true;
    }
}

QString foldCode(const QString& code)
{
    return QString::fromLatin1(store::foldText(code));
}

} // namespace odv::stock

#include "weighing/lists/weighingrows.h"

#include "core/tables/tables.h"
#include "platform/ui/context.h"

namespace odv::weighing {

namespace {

template <class R>
void readByCode(ui::Context& context, const store::TableDeclPtr& decl, int key, QString R::*code, const QString& value)
{
    store::Table& t = context.table(decl);
    if (!t.isOpen()) return;
    rec<R>(t).*code = value;
    if (t.get(key) != store::Status::Ok) t.clearBuffer();
}

} // namespace

bool isOutbound(const QString& dp)
{
    qsizetype n = dp.size();
    while (n > 0 && dp.at(n - 1) == QLatin1Char(' ')) --n;
    return QStringView(dp).left(n) == QLatin1String("Izlaz");
}

void readWeighingNames(ui::Context& context, const Odvage& o)
{
    readByCode<Kulture>(context, tables().KUL, KUL_BySh_Kul, &Kulture::SH_KUL, o.SH_KUL);
    readByCode<Komit>(context, tables().KOM, KOM_BySh_Kom, &Komit::SH_KOM, o.VLASNIK);
    readByCode<AKomit>(context, tables().AKO, AKO_BySh_Kom, &AKomit::SH_KOM, o.DOVEZAO);
}

OdvageRow FormirajRedOdvage(const Odvage& o)
{
    OdvageRow r;
    const bool weighed = !o.BRUTO.isZero() && !o.TARA.isZero();
    if (weighed) {
        r.JusNeto = o.JUSNETO.rounded(2);
        r.Razlika = (o.JUSNETO - o.NETO).rounded(0);
        r.Neto = int32_t((o.BRUTO - o.TARA).toInt64Truncated());
    }
    // The percentage is of the rounded difference; a zero net has none.
    if (!o.NETO.isZero()) r.ProcRazlika = Decimal::divide(r.Razlika * Decimal::fromInt(100), o.NETO, 2);
    if (!weighed && o.STATUS == 0) r.icon = OdvageRow::Incomplete;
    else if (!weighed && o.STATUS == 1) r.icon = OdvageRow::RejectedIncomplete;
    else r.icon = OdvageRow::Complete;
    return r;
}

} // namespace odv::weighing

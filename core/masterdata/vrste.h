#pragma once
// Calculation kinds: which quality measures of a weighing count in the standard-quality net of
// one crop, and up to which limits. The list VrsteObracuna of every kind but the crops' default
// kind 0, the form UnosVrsta of one kind, and the picker SelectVrste of the kinds of the crop
// that stands in the crops buffer (kind 0 included), the lookup of the forms that name a kind.

#include "platform/ui/formwindow.h"
#include "platform/ui/listwindow.h"

class QLabel;

namespace odv {

namespace ui {
class Lookup;
}

class VrsteObracuna : public ui::ListWindow {
    Q_OBJECT
public:
    explicit VrsteObracuna(ui::Context& context);

protected:
    // Kind 0 is each crop's default kind: the operator never sees it here.
    bool filterRow() override;
    // The crop's name beside its code.
    void prepareRow() override;
};

class UnosVrsta : public ui::FormWindow {
    Q_OBJECT
public:
    explicit UnosVrsta(ui::Context& context);

    ui::Lookup* cropLookup() const { return m_crop; }

protected:
    // A new kind counts nothing until the operator switches a measure on.
    void primeRecord() override;
    // The crop's name beside its code.
    void beforeDisplay() override;

private:
    ui::Lookup* m_crop = nullptr;
    ui::Binding* m_number = nullptr;
};

// Called with request 4; the crops buffer names the crop, the Vrste buffer the kind to start at.
// Answers 1 with the chosen kind in the Vrste buffer, or 2 with the buffer as it was.
class SelectVrste : public ui::ListWindow {
    Q_OBJECT
public:
    explicit SelectVrste(ui::Context& context);

    QLabel* cropName() const { return m_cropName; }

protected:
    // The range: the kinds of the crop in the crops buffer, whatever crop the Vrste buffer names.
    void primeRange() override;

private:
    QLabel* m_cropName = nullptr;
};

// Reads the crop that `crop` names into the context's crops buffer; a code that no crop has
// leaves the buffer cleared but for the code, so no other crop's name shows beside it.
void readCropOf(ui::Context& context, const QString& crop);

} // namespace odv

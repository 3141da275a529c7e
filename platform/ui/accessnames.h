#pragma once
// What assistive tools hear a control called.
//
// The toolkit, on this platform, gives a drop list's shown value as its name: the five operator
// boxes of a query would all be heard as "=", and a name given to a drop list would never be
// said. A NamedDropList is heard by its own name (its accessible name, else the prompt whose
// buddy it is) and then by the value it shows, as every other control is.

#include <QComboBox>

namespace odv::ui {

class NamedDropList : public QComboBox {
    Q_OBJECT
public:
    explicit NamedDropList(QWidget* parent = nullptr);
};

} // namespace odv::ui

#pragma once
// The window a conversion shows while it runs: caption "Converting File", the record counter and,
// once the records are copied, "Building Keys". It is only redrawn, never waits for input.

#include <QElapsedTimer>
#include <QWidget>

#include "converters/common/conversion.h"

class QLabel;

namespace odv::conv {

class ProgressWindow : public QWidget, public Progress {
public:
    explicit ProgressWindow(bool showsBuildingKeys, QWidget* parent = nullptr);

    void counted(int64_t records) override;
    void buildingKeys() override;

    QString counterText() const;
    bool buildingKeysShown() const;

private:
    void redraw(bool always);

    bool m_showsBuildingKeys;
    QLabel* m_convertText = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_buildText = nullptr;
    QElapsedTimer m_sinceDrawn;
};

} // namespace odv::conv

#pragma once
// A byte source that hands out one scripted chunk per tick ("" is a tick on which nothing came).

#include "weighing/scale/scalereader.h"

#include <QByteArrayList>

class ScriptedSource : public odv::weighing::ByteSource {
public:
    QByteArrayList chunks;
    int reads = 0;
    int reopens = 0;
    bool reopenSucceeds = true;

    QByteArray readAvailable(qsizetype limit) override
    {
        ++reads;
        if (chunks.isEmpty()) return QByteArray();
        QByteArray next = chunks.takeFirst();
        if (next.size() > limit) {
            chunks.prepend(next.mid(limit));
            next.truncate(limit);
        }
        return next;
    }
    bool reopen() override
    {
        ++reopens;
        return reopenSucceeds;
    }
};

#pragma once
// Runs a check once on every vector set this build and this processor have
// (base/VectorSet.h), so that each kernel path is compared, not only the
// widest; the widest is chosen again afterwards. Stops at the first failure.

#include "base/VectorSet.h"

#include <QTest>

template <class Check>
void ForEveryVectorSet(const Check &check)
{
    const TVectorSet widest = VectorSet();
    for (TVectorSet set : AvailableVectorSets()) {
        UseVectorSet(set);
        check(set);
        if (QTest::currentTestFailed())
            break;
    }
    UseVectorSet(widest);
}

#include "TestTimeScale.h"

#include <QByteArray>

#include <cmath>
#include <cstdio>
#include <cstdlib>

double TestTimeScale()
{
    static const double scale = [] {
        const QByteArray text = qgetenv("QUILLET_TEST_TIME_SCALE");
        if (text.isEmpty())
            return 1.0;
        bool ok = false;
        const double value = text.toDouble(&ok);
        // Shorter time-outs than written would make tests fail for no fault.
        if (!ok || !std::isfinite(value) || value < 1.0 || value > 100.0) {
            std::fprintf(stderr, "QUILLET_TEST_TIME_SCALE=%s is not a number from 1 to 100\n",
                         text.constData());
            std::abort();
        }
        return value;
    }();
    return scale;
}

int ScaledMilliseconds(int milliseconds)
{
    return int(std::lround(milliseconds * TestTimeScale()));
}

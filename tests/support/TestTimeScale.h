#pragma once

// How much longer than written the tests' time-outs are: the value of
// QUILLET_TEST_TIME_SCALE (1 when unset). The sanitizer builds raise it
// (cmake/QuilletTest.cmake), where a test runs several times slower and
// beside others on few cores, so that a server's silence a test takes for a
// time-out still is one and the fault the test looks for is the only one.
double TestTimeScale();

// milliseconds times TestTimeScale(), for a time-out or a watchdog's tick.
int ScaledMilliseconds(int milliseconds);
